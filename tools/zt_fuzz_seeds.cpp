// Writes the seed corpora of the fuzz targets that read whole games,
// folders and script sources, made with the project's own writers (assembler, packer, zcg
// writer, resource record writer, settings files):
//   zt_fuzz_seeds COMMANDS_TXT OUT_FOLDER
// OUT_FOLDER/<target>/ gets a few small inputs per target, framed as the
// targets read them (fuzz/fuzz_support.h).
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/settings_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/instance_socket_fuzz.h"
#include "platform/exeres/plat_exeres.h"
#include "script/compiler_link.h"
#include "script/script_files.h"
#include "tools/lib/image_set_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/zcg_writer.h"
#include "tools/lib/movie_writer.h"
#include "tools/lib/zte_writer.h"
#include "core/mem.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "resources/codec.h"
#include "resources/img_write.h"
#include "platform/registry/plat_registry.h"

#include <gif_lib.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

// Filled by main before the first seed function runs; Assemble reads it for each script text.
static AsmCommandTable s_table;
static std::string s_out;
// Set by Fail and turned into exit code 1 at the end of main. A failure does not stop the run, so
// one call reports as many problems as it can and still writes the other seeds.
static bool s_failed = false;

static void Fail(const std::string& what) {
  fprintf(stderr, "zt_fuzz_seeds: %s\n", what.c_str());
  s_failed = true;
}

// Writes one input to <output folder>/<target>/<name>. The result of create_directories is dropped
// on purpose: when the folder could not be made, the write after it fails and reports the error.
static void Seed(const char* target, const char* name, const std::vector<uint8_t>& bytes) {
  fs::path dir = fs::path(s_out) / target;
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string err;
  if (!PackWriter_WriteFile((dir / name).c_str(), bytes, &err)) Fail(err);
}

// Turns a script text into the named files of a compiled set. A text that does not assemble is
// reported through Fail and gives an empty list, so callers must not count on a certain file being
// there.
static AsmFiles Assemble(const std::string& text) {
  AsmProgram p;
  std::string err;
  if (!Asm_Assemble(text, s_table, &p, &err)) {
    Fail("assembling: " + err);
    return {};
  }
  return Asm_BuildFiles(p);
}

static std::vector<uint8_t> Zcg(uint32_t w, uint32_t h, uint32_t kind) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // 37 is odd, so the low byte runs through 256 different values before it repeats: 0, 37, 74 and
  // so on, with the eighth byte at 259 - 256 = 3. The pixels are the same on each run, which keeps
  // the seeds reproducible.
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 37);
  ZcgWriteOptions opt;
  opt.kind = kind;
  std::vector<uint8_t> out;
  if (!Zcg_Encode(px.data(), w, h, opt, &out)) Fail("zcg");
  return out;
}

// A 24-bit bottom-up BMP (the games' loose images).
static std::vector<uint8_t> Bmp(uint32_t w, uint32_t h) {
  // BMP rows are padded to a multiple of 4 bytes. A width of 17 needs 51 bytes and gets 52; a
  // width of 4 needs 12 and gets no padding.
  const uint32_t stride = (w * 3 + 3) & ~3u, data = stride * h;
  std::vector<uint8_t> out(54 + data, 0);
  // Stores the low n bytes of v, lowest first, at a fixed place in the header; the buffer has its
  // full size already, so nothing grows here.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, uint32_t(out.size()), 4);
  // The pixels start after the 14-byte file header and the 40-byte info header. For 4 x 3 pixels
  // that gives 36 bytes of pixels and a file of 90 bytes. Header fields not set here stay 0 from
  // the fill.
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, data, 4);
  for (uint32_t i = 0; i < data; i++) out[54 + i] = uint8_t(i * 29);
  return out;
}

// Builds a pack image in memory. Compression and repair data are set on the entries, one choice
// for the whole pack, while permission for duplicate names is an option of the pack itself. A
// refused build is reported through Fail, and the caller still gets whatever is in out.
static std::vector<uint8_t> Pack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                                 uint8_t compression, bool duplicates = false, bool repair = true) {
  std::vector<PackWriterEntry> entries;
  for (const auto& f : files) {
    PackWriterEntry e;
    e.name = f.first;
    e.data = f.second;
    e.compression = compression;
    e.repairData = repair;
    entries.push_back(e);
  }
  PackWriterOptions opt;
  opt.allowDuplicates = duplicates;
  std::vector<uint8_t> out;
  PackLayout layout;
  std::string err;
  if (!PackWriter_Build(entries, opt, &out, &layout, &err)) Fail("pack: " + err);
  return out;
}

// ---- games ----

static const char ERRORS[] = R"(
.error 105000 "DATA[%s]"
.error 104060 "MISSING[%s]"
.error 101000 "RANGE %s %s %lld %lld %lld"
.error 108180 "NOLABEL %s"
.errors standard
)";

// Joined between ERRORS and a game's text before assembling, so that the games can use i, f, s and
// m without declaring them. The game that needs two more ids names 1004 and 1005 itself.
static const char VARS[] = R"(
.vartable max=1100
.var i 1000 int[4] = 3
.var f 1001 float[2]
.var s 1002 string[3] = "ab"
.var m 1003 int[2,2]
)";

// The position in this list matters. GameFiles picks the extra files of a game by its index, the
// seeds are named after it ("game0", "game1"), and three other seed functions take game 1. Add a
// new game at the end; one put in the middle would shift the later ones away from their images,
// sounds and movies.
static const char* const GAMES[] = {
    // graphics objects, a loop of frames, the end
    R"(.script 0 "main.txt"
SYSTEM_START:
  cg_create name="a", file="cg/a", visible=1, z=1
  cg_create name="b", file="cg/b.bmp", visible=1, x=8, z=2, opacity=128
  cg_create name="g", index=1, width=8, height=8, z=3
  loop_begin count=3, end=@done
  wait frames=1
done:
  loop_end
  cg_delete name="a"
  exit
)",
    // variables, string arrays, blocks and labels
    R"(.script 0 "main.txt"
SYSTEM_START:
  let target=i[1], value=i[0] * 7 + 2
  let target+=s[0], value="cd"
  let target=f[1], value:2=1.5
  label_exists name="there", out=i[2]
  block_begin cond=i[1] > 5, next=@other, end=@after
  let target=m[1,1], value=4
  block_end
other:
  let target=i[3], value=1
after:
  string_array_ops src=s, dst=s, upper_ascii=1
  jump label="there"
there:
  frame_rate fps=30
  wait ms=40
  exit
)",
    // tasks, calls into a second script, a return
    R"(.script 0 "main.txt"
SYSTEM_START:
  task_start name="t", label="worker", key=5
  gosub label="sub", int1=4, str1="x"
  task_info name="t", out=i[0], exists=1
  wait frames=2
  task_delete name="t"
  exit
worker:
  let target+=i[2], value=1
  wait frames=1
  jump label="worker"
.script 1 "sub.txt"
sub:
  let target=i[1], value=9
  return int1=1
)",
    // text styles, fonts and text drawn into an image, the message text
    R"(.script 0 "main.txt"
SYSTEM_START:
  text_style slot=0, size=16, line_height=18, colour1=0xFFFFFF, colour2=0xFF8000, gradient=1, bold=1
  text_style slot=1, face="\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", smoothing=2, size=12
  text_info font=0, size=1, out=i[0]
  text_info font_count=1, out=i[1]
  text_info char="\x82\xa0", width=1, out=i[2]
  cg_create name="t", index=1, width=64, height=32, visible=1
  cg_process name="t", text="A\x82\xa0b\\nline", x0=2, y0=2, draw_text=1
  text_append_value value:3=i[0]
  wait frames=1
  exit
)",
    // text files read into string arrays, CSV records, variable queries
    R"(.script 0 "main.txt"
SYSTEM_START:
  file_to_string_array file="data/list.txt", array=1002
  file_to_string_array file="data/list.txt", array=1002, switch=1
  read_csv file="data/table.csv", out=s[0]
  count_csv_fields file="data/table.csv", given=1, out=i[0]
  var_info subject=1002, out=i[1], size1=1
  string_array_ops src=s, dst=s, upper=1
  var_info subject=1002, out=i[2], length=1
  exit
)",
    // sound objects and their commands
    R"(.script 0 "main.txt"
SYSTEM_START:
  sound_object name="bgm", volume=200, pan=200, speed=120
  sound_info name="bgm", assigned=1, out=i[0]
  sound_delete name="bgm"
  sound_object name="bgm", file="se/tone.wav", play=1, play_count=0, volume=200, pan=200, speed=120
  sound_object name="se2", file="se/tone", play=1, play_count=2, fade=100
  wait frames=3
  sound_info name="bgm", playing=1, out=i[0]
  sound_info name="bgm", position=1, out=i[1]
  sound_object name="bgm", pause=1
  sound_object name="bgm", volume=10, fade=50
  wait frames=2
  sound_delete name="se2"
  sound_delete name="bgm"
  exit
)",
    // clipboard, registry, math, motion, windows, menus and system queries
    R"(.script 0 "main.txt"
SYSTEM_START:
  set_clipboard_text given=1, text="\x82\xa0clip\ttext"
  get_clipboard_text out=s[0]
  reg_read key="HKEY_CURRENT_USER\\Software\\Fuzz", value_name="Path", out=s[1]
  math out=f[0], x:2=0.5, sin=1
  math out=i[0], text="1+2*3", calc=1
  math out=i[1], text="abc", crc32=1
  window_info index=0, out=i[2], width=1
  screen_settings run_inactive=1
  menu_item_set name="m/", caption="&File", order=1
  menu_item_set name="m/open", caption="Open", order=1, id=5
  menu_item_query out=i[3], name="m/open", exists=1
  menu_item_delete name="m/open"
  system_util sub=10105, out=s[2]
  exit
)",
    // saves, loads, image sets and file queries
    R"(.script 0 "main.txt"
SYSTEM_START:
  cg_create name="set", file="cg/a", visible=1, z=1
  image_set_load name="set", file="cg/set.zis", frame=0
  image_set_info name="set", out=i[0], count=1
  image_set_free name="set"
  file_query image="cg/a", exists=1, out=i[1]
  file_query folder="save", any="*", out=i[2]
  free_save_records
  save file="slot", slot=1, var=i[1]
  save file="slot", slot=2, var:3=$s
  load file="slot", slot=1, var=i[2]
  exit
)",
    // structured statements, declarations at run time, commands that only
    // fetch their arguments, the script list, the end of a script
    R"(.name d 1004
.name t 1005
.script 0 "main.txt"
SYSTEM_START:
  nop
  nop9
  set_option_bytes opt3=258, opt123=7
  var_declare var=d[3,4], value:2=1.5
  var_string_array var=t[2, 3], text="abc"
  nop51
  repeat 4
    if i[0] == 3
      i[0] = 4
      continue
    elseif i[0] == 4
      break
    else
      i[1] = 1
    endif
  endrepeat
  if i[0] == 4
    i[2] = 2
  else
    i[2] = 3
  endif
  while i[3] < 5
    i[3] += 1
    continue
  endwhile
  while 1
    repeat 2
      break 2
    endrepeat
  endwhile
  text_append_literal text="hello"
  script_list_info value=1, script=0, out=i[0]
  set_run_modes keys=0, joystick=0, mouse_keys=0
  args15 p0=1
  args99 p0=1
  args101 p0=1
  args_only88 p0=1
  args_only66 p0=1
  args_only67 p0=1
  args_only68 p0=1
  fetch_args_only p0=1, p1="x"
  nop77
  nop80
  nop82
  nop83
  nop84
  var_redefine var=d[2], value=7
  end
  exit
)",
    // objects asked about, the cursor, a second window, the tray icon, a
    // popup menu, an image file written, a message box, motion
    R"(.script 0 "main.txt"
SYSTEM_START:
  cg_create name="a", file="cg/a", visible=1, z=1
  cg_info name="a", exists=1, out=i[0]
  cg_info name="a", width=1, out=i[1]
  cursor delay=700, show_on_move=0, show_on_button=0, show_on_wheel=1
  cursor mode=1
  window index=1, title="two", width=32, height=24, shown=1
  window_info index=1, exists=1, out=i[2]
  window_hide index=1
  tray_icon show=1, tip="game"
  tray_icon show=0
  menu_item_set name="m/", caption="&File", order=1
  menu_item_set name="m/open", caption="Open", order=1, id=5
  popup_menu name="m/", show=1
  message_box caption="Q", text="Go on?", yesnocancel=1, answer=i[3]
  motion ints=m, floats=f
  file_utility folder="shot", make_folders=1
  file_utility path="shot/a", object="a", png=1
  exit
)",
    // movie and Flash players asked about and stopped with nothing open,
    // then a Flash movie opened
    R"(.script 0 "main.txt"
SYSTEM_START:
  movie_query playing=1, out=i[0]
  ogv_query playing=1, out=i[1]
  flash_query playing=1, out=i[2]
  movie_stop
  ogv_stop
  flash_close
  flash_open file="movie.swf", play=1, x=10, y=20, width=30, height=20
  wait frames=2
  flash_query frames=1, out=i[3]
  exit
)",
    // a Theora movie played into an object
    R"(.script 0 "main.txt"
SYSTEM_START:
  cg_create name="movie", file="cg/a", visible=1, z=1
  ogv_play name="movie", file="clip.ogv"
  wait frames=3
  ogv_query playing=1, out=i[0]
  ogv_stop
  exit
)",
    // a movie in the window that is not there
    R"(.script 0 "main.txt"
SYSTEM_START:
  movie_play file="v.mpg", mode=1, volume=128
  wait frames=2
  movie_query playing=1, out=i[0]
  movie_stop
  exit
)",
    // a load from a save file that is not there
    R"(.script 0 "main.txt"
SYSTEM_START:
  load file="none", slot=1, var=i[0]
  exit
)",
    // an emote command on an object that holds no emote
    R"(.script 0 "main.txt"
SYSTEM_START:
  cg_create name="e", index=1, width=8, height=8
  emote_control name="e", motion="face", motion_mode=2
  exit
)",
};

// A WAV of a short tone: 8 kHz, 16-bit mono.
static std::vector<uint8_t> Wav() {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; i++) out.push_back(uint8_t(v >> (8 * i)));
  };
  // 800 samples at 8000 a second are a tenth of a second. With 2 bytes a sample the data chunk
  // holds 1600 bytes and the RIFF size is 1636.
  const uint32_t samples = 800;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + samples * 2, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(8000, 4);
  put(16000, 4);
  put(2, 2);
  put(16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(samples * 2, 4);
  // A sawtooth that repeats after 20 samples, which is 400 Hz. It climbs from -15000 to 19 * 1500
  // - 15000 = 13500. The subtraction is done unsigned and wraps for the lower half; the cast to
  // int16_t brings back the negative value.
  for (uint32_t i = 0; i < samples; i++) put(uint32_t(int16_t((i % 20) * 1500 - 15000)), 2);
  return out;
}

// Three frames of 16 x 16 in three colours, silent.
static MovieSpec SmallMovie() {
  MovieSpec spec;
  spec.width = 16;
  spec.height = 16;
  spec.fps = 10;
  spec.colours = {0xff0000, 0x00ff00, 0x0000ff};
  return spec;
}

// Assembles game n and puts behind it the loose files that its script asks for. The compiled files
// come first in the list, an order AppendedSeeds depends on when it cuts the list short.
static AsmFiles GameFiles(int n) {
  AsmFiles files = Assemble(std::string(ERRORS) + VARS + GAMES[n]);
  if (n == 0 || n == 7 || n == 9 || n == 11) {
    files.push_back({"cg\\a.bmp", Bmp(4, 3)});
    // Game 0 asks for "cg/b.bmp", so this name differs from the request in letter case and in the
    // separator. The name above differs in another way: the scripts leave out its extension.
    files.push_back({"cg\\B.BMP", Bmp(2, 2)});
  }
  if (n == 4) {
    // The list has an empty line in the middle and a last line without a line end. The CSV text
    // below has a comma inside quotes and an empty field between two commas.
    const std::string list = "first\r\n\x82\xa0second\r\n\r\nlast";
    const std::string csv = "a,b,\"c,d\"\r\n1,,3\r\n";
    files.push_back({"data\\list.txt", Fuzz_Bytes(list)});
    files.push_back({"data\\table.csv", Fuzz_Bytes(csv)});
  }
  if (n == 5) files.push_back({"se\\tone.wav", Wav()});
  // A file where the Flash movie is looked for (no runtime plays it here).
  if (n == 10) files.push_back({"movie.swf", Fuzz_Bytes(std::string("FWS\x06\x1a\0\0\0", 8))});
  if (n == 11) {
    std::string err;
    // The clip is added first and looked at afterwards. If the encoder gave nothing, the game is
    // still written, with an empty clip, and the run ends with exit code 1.
    files.push_back({"clip.ogv", MovieWriter_Theora(SmallMovie(), &err)});
    if (files.back().second.empty()) Fail("theora: " + err);
  }
  if (n == 7) {
    // 96 bytes are 24 pixels, enough for 6 x 4 as well as for 4 x 6, so one buffer serves the
    // frames of both shapes below.
    std::vector<uint8_t> px(6 * 4 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 41);
    ImgSetFrame a, b;
    ImgSet_EncodeJpeg(px.data(), 6, 4, 80, false, &a.color);
    // JPEG has no alpha channel, so the alpha of frame a goes into a second JPEG of the same size.
    // Frame b gets none, which gives a set that mixes frames with and without alpha.
    ImgSet_EncodeJpeg(px.data(), 6, 4, 80, true, &a.alpha);
    ImgSet_EncodeJpeg(px.data(), 4, 6, 60, false, &b.color);
    files.push_back({"cg\\set.zis", ImgSet_Build({a, b}, 1, 1, 2, 3)});
  }
  return files;
}

// One file as a single part: the name, a NUL, then the contents up to the part's end. The name
// itself must hold no NUL, since the first one marks where the contents start.
static std::vector<uint8_t> Named(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> v(name.begin(), name.end());
  v.push_back(0);
  v.insert(v.end(), bytes.begin(), bytes.end());
  return v;
}

// Writes one input per game. The files are framed one after the other in the order GameFiles gives
// them, without a count in front.
static void GameSeeds() {
  for (int n = 0; n < int(std::size(GAMES)); n++) {
    AsmFiles files = GameFiles(n);
    // The target brings the repository's command table.
    std::erase_if(files, [](const auto& f) { return f.first == SCR_FILE_COMMAND_TABLE; });
    std::vector<uint8_t> in;
    // Fewer parts than the target takes: every one framed.
    for (const auto& f : files) Fuzz_AppendPart(&in, Named(f.first, f.second));
    Seed("game_run_fuzz", ("game" + std::to_string(n)).c_str(), in);
  }
}

// ---- compiler link ----

static void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  // Grows the vector when the word does not fit yet, so the same function serves two uses.
  // Put32(v, v->size(), x) appends: with 9 bytes the vector grows to 13. A place inside the
  // vector, like the control block's fields, is overwritten and the size stays.
  if (v->size() < at + 4) v->resize(at + 4);
  for (int i = 0; i < 4; i++) (*v)[at + i] = uint8_t(x >> (8 * i));
}

// Builds the two shared blocks as they look after the compiler has answered: the control block as
// a framed part, then the file records up to the end of the input. The record layout is the one
// BuildRecords in zt_compiler_stub.cpp writes.
static std::vector<uint8_t> LinkAnswer(int8_t result, const AsmFiles& files, const char* folder) {
  std::vector<uint8_t> data;
  for (const auto& f : files) {
    std::vector<uint8_t> rec;
    // The name length counts the NUL. For a name of 9 bytes and one byte of contents the record is
    // 4 + 10 + 4 + 1 = 19 bytes long.
    Put32(&rec, 0, uint32_t(f.first.size() + 1));
    rec.insert(rec.end(), f.first.begin(), f.first.end());
    rec.push_back(0);
    Put32(&rec, rec.size(), uint32_t(f.second.size()));
    rec.insert(rec.end(), f.second.begin(), f.second.end());
    data.insert(data.end(), rec.begin(), rec.end());
  }
  std::vector<uint8_t> control(LINK_BLOCK1_SIZE, 0);
  // Both hand-over words are set from the start. In a live exchange the stub sets the first when
  // its answer is complete and then waits for the second; here the input stands for an exchange
  // that has already finished.
  Put32(&control, LINK_OFF_ANSWER_READY, 1);
  Put32(&control, LINK_OFF_DATA_READY, 1);
  control[LINK_OFF_RESULT] = uint8_t(result);
  Put32(&control, LINK_OFF_FILE_COUNT, uint32_t(files.size()));
  Put32(&control, LINK_OFF_DATA_SIZE, uint32_t(data.size()));
  Put32(&control, LINK_OFF_VERSION, LINK_VERSION);
  // The folder has to be shorter than LINK_FOLDER_SIZE, as its length is not checked here. The NUL
  // is not copied; it comes from the zero-filled block.
  memcpy(control.data() + LINK_OFF_FOLDER, folder, strlen(folder));
  std::vector<uint8_t> in;
  Fuzz_AppendPart(&in, control);
  in.insert(in.end(), data.begin(), data.end());
  return in;
}

static void LinkSeeds() {
  AsmFiles game = GameFiles(1);
  std::erase_if(game, [](const auto& f) { return f.first == SCR_FILE_COMMAND_TABLE; });
  Seed("compiler_link_fuzz", "game", LinkAnswer(1, game, "\\game\\project"));
  // An answer with result 0, no files and a data size of 0.
  Seed("compiler_link_fuzz", "failed", LinkAnswer(0, {}, "\\game\\"));
  // An empty file, then two names that differ in letter case alone. Both hold the Shift-JIS
  // character 83 5C, whose second byte equals a backslash, so code that searches byte by byte
  // would see a folder separator in the middle of it.
  Seed("compiler_link_fuzz", "names",
       LinkAnswer(1, {{"ztbin\\zte.zbn", {}}, {"CG\\\x83\x5c.png", {1, 2, 3}}, {"cg\\\x83\x5c.PNG", {4}}}, "."));
}

// ---- appended block ----

static std::vector<uint8_t> RecordBytes(uint32_t res201) {
  // The braces zero the fields that are not set below, so the bytes copied out at the end do not
  // depend on what was in memory before. Just res201, the offset of the appended block, differs
  // between the seeds.
  PlatExeResRecord rec{};
  memcpy(rec.marker, PLAT_EXERES_MARKER, sizeof rec.marker);
  rec.hasRes201 = 1;
  rec.res201 = res201;
  rec.hasBin148 = 1;
  rec.bin148Size = 4;
  rec.recordSize = sizeof rec;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec);
  return std::vector<uint8_t>(p, p + sizeof rec);
}

static void AppendedSeeds() {
  // A stand-in engine image: some code bytes around its resource record.
  std::vector<uint8_t> engine(96, 0x90);
  // The record goes in at byte 32, so 32 filler bytes stand before it and 64 after it. A reader
  // has to search for its marker instead of finding it at the start or the end.
  std::vector<uint8_t> record = RecordBytes(0);
  engine.insert(engine.begin() + 32, record.begin(), record.end());
  // The process id in the name keeps two runs at the same time out of each other's files.
  fs::path tmp = fs::temp_directory_path() / ("zt_fuzz_seeds_" + std::to_string(getpid()));
  fs::create_directories(tmp);
  std::string err;
  std::string enginePath = (tmp / "engine").string(), outPath = (tmp / "game").string();
  if (!PackWriter_WriteFile(enginePath.c_str(), engine, &err)) Fail(err);
  AsmFiles game = GameFiles(1);
  std::erase_if(game, [](const auto& f) { return f.first == SCR_FILE_COMMAND_TABLE; });
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files(game.begin(), game.end());
  // Keeps the first three compiled files so that the seed stays small. At least three must be left
  // at this point: resize would fill a shorter list with entries that have no name.
  files.resize(3);
  files.push_back({"ztbin\\ztcfg.zbn", {0, 1, 2, 3}});
  uint32_t offset = 0;
  std::vector<uint8_t> image;
  // The appender works on real files, so the engine goes to disk first and the result is read
  // back. The read is tried after a successful append and not otherwise, and offset receives the
  // place of the block, which the record below needs.
  if (!PackWriter_AppendToEngine(enginePath.c_str(), Pack(files, PACK_WRITE_AUTO), outPath.c_str(), &offset, &err) ||
      !PackWriter_ReadFile(outPath.c_str(), &image, &err))
    Fail(err);
  fs::remove_all(tmp);
  std::vector<uint8_t> in;
  Fuzz_AppendPart(&in, RecordBytes(offset));
  in.insert(in.end(), image.begin(), image.end());
  Seed("appended_block_fuzz", "appended", in);

  in.clear();
  // The offset equals the size of the file, so the block would start where the file ends: the case
  // of an engine with nothing appended. It is the same rule that zt_exeres --plain follows.
  Fuzz_AppendPart(&in, RecordBytes(uint32_t(engine.size())));
  in.insert(in.end(), engine.begin(), engine.end());
  Seed("appended_block_fuzz", "plain", in);

  // A block with a preview bitmap (a screen saver) and no pack after it.
  std::vector<uint8_t> saver = engine;
  // A 16-byte head, then 8 bytes standing for the bitmap. The word at byte 8 of the head is the
  // bitmap's size, here 8, and has to agree with the bytes that follow. SaverPreviewSeeds puts the
  // size of its BMP in the same place.
  const uint8_t head[] = {'Z', 'T', 'E', 'R', 16, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  saver.insert(saver.end(), std::begin(head), std::end(head));
  in.clear();
  Fuzz_AppendPart(&in, RecordBytes(uint32_t(engine.size())));
  in.insert(in.end(), saver.begin(), saver.end());
  Seed("appended_block_fuzz", "saver", in);
}

// A screen-saver engine file: program bytes, then the block with a small
// 24-bit preview bitmap; the first four bytes give the block's offset.
static void SaverPreviewSeeds() {
  // The two widths need different padding: 3 pixels are 9 bytes in a row of 12, and 5 pixels are
  // 15 bytes in a row of 16. The seed names give these row sizes.
  for (int width : {3, 5}) {
    const int height = 2, stride = (width * 3 + 3) & ~3;
    // The files are 54 + 24 = 78 and 54 + 32 = 86 bytes long. They must stay below 256 bytes,
    // because the head further down stores the size in a single byte.
    std::vector<uint8_t> bmp(size_t(54 + stride * height), 0x40);
    // Pairs of byte offset and 32-bit value. The one at 26 covers two 16-bit fields at once:
    // 0x180001 is 1 plane and, in the upper half, 24 bits a pixel. Compression at 30 is written
    // although it is 0, since the buffer was filled with 0x40.
    const uint32_t fields[][2] = {{2, uint32_t(bmp.size())}, {10, 54}, {14, 40}, {18, uint32_t(width)},
                                  {22, uint32_t(height)}, {26, 0x180001}, {30, 0}};
    for (auto& f : fields)
      for (int i = 0; i < 4; i++) bmp[f[0] + uint32_t(i)] = uint8_t(f[1] >> (8 * i));
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The offset 20 is counted from behind these four bytes: 20 filler bytes follow, and the
    // block's head comes right after them.
    std::vector<uint8_t> in = {20, 0, 0, 0};
    in.insert(in.end(), 20, 0x90);
    const uint8_t head[] = {'Z', 'T', 'E', 'R', 0, 0, 0, 0, uint8_t(bmp.size()), 0, 0, 0, 0, 0, 0, 0};
    in.insert(in.end(), std::begin(head), std::end(head));
    in.insert(in.end(), bmp.begin(), bmp.end());
    Seed("saver_preview_fuzz", width == 3 ? "stride12" : "stride16", in);
  }
}

// ---- settings files and paths ----

static std::vector<uint8_t> Settings(std::initializer_list<std::pair<int, uint32_t>> words) {
  // Words that the caller does not list stay 0. The index is used unchecked and has to lie within
  // the words of a settings file.
  SettingsFile f{};
  for (auto w : words) f.words[w.first] = w.second;
  std::vector<uint8_t> out(SETTINGS_FILE_SIZE);
  SettingsFile_Encode(f, out.data());
  return out;
}

// Five framed parts in a fixed order, then the paths without a frame as the rest of the input. The
// disk text names what exists, a line for each entry, and the paths text names what is looked up,
// also by line.
static void SettingsSeed(const char* name, const std::vector<uint8_t>& cases, const std::vector<uint8_t>& cfg,
                         const std::vector<uint8_t>& sfs, const std::string& docs, const std::string& disk,
                         const std::string& paths) {
  std::vector<uint8_t> in;
  Fuzz_AppendPart(&in, cases);
  Fuzz_AppendPart(&in, cfg);
  Fuzz_AppendPart(&in, sfs);
  Fuzz_AppendPart(&in, Fuzz_Bytes(docs));
  Fuzz_AppendPart(&in, Fuzz_Bytes(disk));
  std::vector<uint8_t> p = Fuzz_Bytes(paths);
  in.insert(in.end(), p.begin(), p.end());
  Seed("settings_paths_fuzz", name, in);
}

static void SettingsSeeds() {
  SettingsSeed("plain", {}, Settings({{4, 0}, {7, 2}, {8, 1}, {15, 2}}), Settings({{21, 1}}), "\\home\\u\\docs",
               "cg/Title.PNG\nsave/\n", "cg\\title.png\nCG\\TITLE.png\nsave\\..\\cg\\.\\title.png\nsave");
  // The disk has the same character twice as a folder name, once as the Shift-JIS bytes 83 5C and
  // once as UTF-8 E3 82 BD, while the lookups use Shift-JIS for both. The last two lookups start
  // with a double backslash and climb above the root.
  SettingsSeed("cased", {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1},
               Settings({{0, 1}, {8, 3}, {22, 1}}), Settings({{21, 3}}), "\\\x83\x5c\\docs",
               "\x83\x5c/a.txt\nData/Pac/x.zpf\n\xe3\x82\xbd/b.txt\n",
               "\x83\x5c\\A.TXT\ndata\\pac\\X.ZPF\n\x83\x5c\\b.txt\n\\\\x\n..\\..\\x");
  // Settings files cut off after 3 bytes and after 1 byte, far from a full one.
  SettingsSeed("short", {0, 1}, {1, 0, 0}, {2}, "", "", "");
}

// ---- pack folders ----

static void PackFolderSeed(const char* name, const std::vector<uint8_t>& place,
                           const std::vector<std::vector<uint8_t>>& packs) {
  // The placement part holds two bytes for each pack, in the order of the packs, so a seed with
  // three packs needs six. Keep the two lists in step when a pack is added.
  std::vector<uint8_t> in;
  Fuzz_AppendPart(&in, place);
  // Fewer packs than the target takes: every one framed.
  for (const auto& p : packs) Fuzz_AppendPart(&in, p);
  Seed("pack_folder_fuzz", name, in);
}

static void PackFolderSeeds() {
  // No repair data: it is large, and the pack target covers it.
  auto base = Pack({{"cg/a.png", {1, 2, 3}}, {"se/b.ogg", std::vector<uint8_t>(40, 7)}}, PACK_WRITE_STORED, false, false);
  auto more = Pack({{"cg/c.png", std::vector<uint8_t>(300, 1)}, {"cg/f.zcg", Zcg(3, 3, 1)}, {"ztbin/ztcfg.zbn", {9}}},
                   PACK_WRITE_ZLIB, false, false);
  // "CG/A.png" is the same entry as "cg/a.png" of the base pack apart from letter case, with other
  // contents, and "cg/new.png" exists in neither of the other two packs. Placed together, they
  // show whether an update replaces one entry and adds another.
  auto update = Pack({{"CG/A.png", {4, 5}}, {"cg/new.png", {6}}}, PACK_WRITE_STORED, false, false);
  // Duplicates are allowed for this pack because its two names differ in letter case alone.
  auto update2 = Pack({{"cg/a.png", {7}}, {"cg/A.PNG", {8}}}, PACK_WRITE_STORED, true, false);
  // placement bytes: folder, name (fuzz/pack_folder_fuzz.cpp)
  PackFolderSeed("root_pac_update", {0, 0, 1, 2, 0, 3}, {base, more, update});
  // The base pack appears twice in this set, at two places, next to the variant with the doubled
  // name.
  PackFolderSeed("nested", {2, 1, 4, 10, 5, 4, 3, 0}, {base, more, update2, base});
  PackFolderSeed("duplicate", {0, 0, 1, 1}, {base, base});
}

// ---- locator ----

static void LocatorSeed(const char* name, const std::vector<uint8_t>& cfg, const std::string& lookup,
                        const std::string& save) {
  // Three parts: the settings bytes, the name to look up, and the save folder as the unframed
  // rest. The settings are 14 bytes long in each call below.
  std::vector<uint8_t> in;
  Fuzz_AppendPart(&in, cfg);
  Fuzz_AppendPart(&in, Fuzz_Bytes(lookup));
  std::vector<uint8_t> s = Fuzz_Bytes(save);
  in.insert(in.end(), s.begin(), s.end());
  Seed("locator_fuzz", name, in);
}

static void LocatorSeeds() {
  // kind, 7 image and 2 sound extension codes, loose first (dev, release),
  // released, report
  LocatorSeed("image", {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 0, 0, 0, 1}, "CG/Title", "");
  // Read by the order given above: kind 0, image codes 2 1 0 0 0 0 0, sound codes 2 1, loose first
  // 1 for both cases, released 1, report 0. The name has to be reduced to "cg\loose" before it can
  // match.
  LocatorSeed("loose_first", {0, 2, 1, 0, 0, 0, 0, 0, 2, 1, 1, 1, 1, 0}, "cg\\..\\cg\\.\\loose", "");
  LocatorSeed("sound", {1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0}, "se/click", "");
  LocatorSeed("any", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ztbin/ZTT00000.ZBN", "");
  // The looked-up file lies inside the save folder that the third part names.
  LocatorSeed("saved", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\\game\\save\\s.dat", "\\game\\save\\");
  // Both names hold a Shift-JIS character with a second byte of 5C. The backslash at the very end
  // is therefore half of a character and not a separator.
  LocatorSeed("sjis", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\x83\x5c/\x95\\", "");
}

// The assembler reads source text: the games above, a structured one in
// UTF-8 with Japanese texts, and a legacy Shift-JIS one.
static void AsmSeeds() {
  for (int n = 0; n < int(std::size(GAMES)); n++) {
    std::string text = std::string(ERRORS) + VARS + GAMES[n];
    // The result is dropped; the call is there to report, through Fail, a seed that no longer
    // assembles. The text itself is written in either case.
    Assemble(text);
    Seed("script_asm_fuzz", ("game" + std::to_string(n)).c_str(), std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The first text starts with a UTF-8 byte order mark. In the second, the script name ends with
  // the byte 5C right before the closing quote, so a reader that does not know Shift-JIS
  // characters would take the two for an escaped quote and run past the end of the name.
  static const char* const SOURCES[][2] = {
      {"structured_utf8", "\xef\xbb\xbf; \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n"
                          ".project title=\"\xe8\xa1\xa8\xe7\xa4\xba\"\n"
                          ".error 108180 \"\xe3\x82\xbd %s\"\n"
                          ".var s 1000 string\n.var n 1001 int\n"
                          ".script 0 \"\xe3\x83\xa1\xe3\x82\xa4\xe3\x83\xb3\"\n"
                          "SYSTEM_START:\n  call twice(3) -> n\n  repeat n\n    s += \"\xe8\xa1\xa8\"\n"
                          "    if n > 4\n      break\n    endif\n  endrepeat\n"
                          "  jump label=\"\xe6\xac\xa1\"\n\xe6\xac\xa1:\n  exit\n"
                          "sub twice(k) : int\n  return k * 2\nendsub\n"},
      {"legacy_sjis", ".encoding sjis\n.project title=\"\x83Q\x81[\x83\x80\"\n.var s 1000 string\n"
                      ".script 0 \"\x83\x5c\"\nSYSTEM_START:\n  s = \"\x95\x5c\xb1\"\n\x8e\x9f:\n  exit\n"},
  };
  for (const auto& [name, text] : SOURCES) {
    Assemble(text);
    Seed("script_asm_fuzz", name, std::vector<uint8_t>(text, text + strlen(text)));
  }
}

// CSV files, calculator texts and image sets of the system commands.
static void SystemCommandSeeds() {
  // Covers an empty last field, an empty line, a comma inside quotes and apostrophes within a
  // word. The third text ends with 82 alone, the first byte of a double-byte character whose
  // second byte is gone.
  const char* CSV[][2] = {{"records", "a,b\r\nc,\r\n\r\nd"}, {"quotes", "\"x, y\",it's,a\nb,c'd\n"},
                          {"blanks", "  a b,\t c\r\x82\xa0,\x82"}};
  for (const auto& c : CSV) Seed("csv_fuzz", c[0], std::vector<uint8_t>(c[1], c[1] + strlen(c[1])));
  // "wrap" starts with 2 to the power of 63, one more than a signed 64-bit number can hold. "open"
  // leaves two brackets unclosed before the line ends and goes on with a second line.
  const char* CALC[][2] = {{"precedence", "-(2+3)*2+7%-2"}, {"wrap", "9223372036854775808/(0-1)"},
                           {"open", "((1+2\n100"}};
  for (const auto& c : CALC) Seed("text_calc_fuzz", c[0], std::vector<uint8_t>(c[1], c[1] + strlen(c[1])));
  // 48 pixels, read as 8 x 6 by frame a and as 4 x 12 by frame b. Other sizes must keep the two
  // products equal or enlarge the buffer.
  std::vector<uint8_t> px(8 * 6 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 37);
  ImgSetFrame a, b;
  ImgSet_EncodeJpeg(px.data(), 8, 6, 80, false, &a.color);
  ImgSet_EncodeJpeg(px.data(), 8, 6, 80, true, &a.alpha);
  ImgSet_EncodeJpeg(px.data(), 4, 12, 60, false, &b.color);
  Seed("image_set_fuzz", "two_frames_alpha", ImgSet_Build({a, b}, 1, 1, 2, 3));
  Seed("image_set_fuzz", "one_frame", ImgSet_Build({b}, 0));
}

// ---- Assignment scripts for the differential evaluator target ----------------

// One expression record: opcode, 16-bit operand length, operand.
static std::vector<uint8_t> Rec(char op, std::vector<uint8_t> operand = {}) {
  // The length is stored low byte first and covers the operand alone, so an operand can have up to
  // 65535 bytes. Int8(7) becomes 'B', 1, 0, 7. Operators such as '+' have no operand and take 3
  // bytes.
  std::vector<uint8_t> r = {uint8_t(op), uint8_t(operand.size()), uint8_t(operand.size() >> 8)};
  r.insert(r.end(), operand.begin(), operand.end());
  return r;
}
static std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The id follows a zero byte, low byte first: 1000 is 0x03E8, so the record is 'H', 3, 0, 0, E8,
// 03.
static std::vector<uint8_t> Var(uint16_t id) { return Rec('H', {0, uint8_t(id), uint8_t(id >> 8)}); }
// Opens an element reference. The index expressions come after it, and a record ')' has to close
// it.
static std::vector<uint8_t> ListOf(uint16_t id) { return Rec('V', {0, uint8_t(id), uint8_t(id >> 8)}); }
static std::vector<uint8_t> Int8(int8_t v) { return Rec('B', {uint8_t(v)}); }

// The target's input: byte 0x80 (scripts), the command count, 8 bytes per
// command (kind 0, an argument count of 2, then target and value each as
// type/operator, offset and length bytes that the target folds into the
// section), then the section. Empty when some offset or length has no byte
// that folds into it.
static std::vector<uint8_t> LetScript(
    const std::vector<std::tuple<std::vector<uint8_t>, std::vector<uint8_t>, int>>& lets) {
  // The section is filled first and the command rows are built afterwards, because the folding
  // depends on the final size of the section. Adding one more assignment can therefore change the
  // bytes of the rows before it.
  std::vector<uint8_t> section, table;
  std::vector<std::array<uint32_t, 5>> at;   // target offset, length, value offset, length, operator
  for (const auto& [target, value, op] : lets) {
    uint32_t t = uint32_t(section.size());
    section.insert(section.end(), target.begin(), target.end());
    uint32_t v = uint32_t(section.size());
    section.insert(section.end(), value.begin(), value.end());
    at.push_back({t, uint32_t(target.size()), v, uint32_t(value.size()), uint32_t(op)});
  }
  // In "let_scalar" the three targets take 6 bytes each and the values 4, 13 and 22, so the
  // section has 57 bytes and span is 58.
  const uint32_t span = uint32_t(section.size()) + 1;
  // Tries the 256 byte values from 0 upwards and returns the first that fits, or -1. It turns the
  // target's folding round: instead of solving for the byte, it tests what each one would fold
  // into.
  auto find = [](auto fits) {
    for (int b = 0; b < 256; b++)
      if (fits(uint32_t(b))) return b;
    return -1;
  };
  for (const auto& a : at) {
    // Integer typed (type byte 0 mod 4 for the target, 3 mod 4 for the
    // value, which counts one on), the operator in bits 2.. of the target's.
    int typeOp = find([&](uint32_t b) { return b < 128 && b % 4 == 0 && (b >> 2) % 10 == a[4]; });
    // These four formulas must stay equal to the target's. For the first assignment of
    // "let_scalar" the target is at 0 with length 6, giving bytes 0 and 6. Its value is at 6 with
    // length 4: byte 57 gives (399 + 13) % 58 = 6, and byte 58 gives 63 % 59 = 4.
    int tOff = find([&](uint32_t b) { return b * 7 % span == a[0]; });
    int tLen = find([&](uint32_t b) { return b % (span + 1) == a[1]; });
    int vOff = find([&](uint32_t b) { return (b * 7 + 13) % span == a[2]; });
    int vLen = find([&](uint32_t b) { return (b + 5) % (span + 1) == a[3]; });
    // Happens when span is a multiple of 7, for example: b * 7 % span then reaches multiples of 7
    // and nothing between them. Changing the length of an expression in the seed moves span to
    // another value.
    if (typeOp < 0 || tOff < 0 || tLen < 0 || vOff < 0 || vLen < 0) return {};
    table.insert(table.end(), {0, 0, uint8_t(typeOp), uint8_t(tOff), uint8_t(tLen), 3, uint8_t(vOff), uint8_t(vLen)});
  }
  // The number of assignments is stored in one byte, so a script can have at most 255 of them.
  std::vector<uint8_t> in = {0x80, uint8_t(lets.size())};
  in.insert(in.end(), table.begin(), table.end());
  in.insert(in.end(), section.begin(), section.end());
  return in;
}

static void EvalDiffSeeds() {
  // The target defines 1000 (integer), 1001 (integer, 2 x 3), 1002 (float),
  // 1004 (integer, 8 dimensions).
  const auto x = Var(1000);
  // Element 1, 2 of the 2 x 3 array, the last one when counted from 0. It takes 6 + 4 + 4 + 3 = 17
  // bytes in the section.
  const auto cell = Join({ListOf(1001), Int8(1), Int8(2), Rec(')')});
  // One index for an array of two dimensions. "deep" below does the same with two indices for
  // eight dimensions.
  const auto row = Join({ListOf(1001), Int8(0), Rec(')')});
  // The index is itself an expression, the value of 1000 modulo 4, so the element is known when
  // the script runs and not before.
  const auto byX = Join({ListOf(1001), Var(1000), Int8(4), Rec('%'), Rec(')')});
  // Index 3 lies past a first dimension of 2.
  const auto outside = Join({ListOf(1001), Int8(3), Rec(')')});
  const auto deep = Join({ListOf(1004), Int8(0), Int8(1), Rec(')')});
  // Operators stand after their operands. The next line is x, x, 3, '*', '+', which means x + x *
  // 3 and gives 40 for an x of 10.
  const auto xPlus3 = Join({x, Int8(3), Rec('+')});
  const auto xPlusX3 = Join({x, x, Int8(3), Rec('*'), Rec('+')});
  const auto cellMod = Join({cell, Int8(2), Rec('%')});
  const auto test = Join({x, Int8(7), Rec('%'), Int8(3), Rec('=')});
  const auto negated = Join({x, Rec('R')});
  const auto floatVar = Var(1002);
  // The last number of an assignment is its operator code. LetScript can express 0 to 9, as the
  // target takes that part of the byte modulo 10.
  const struct {
    const char* name;
    std::vector<std::tuple<std::vector<uint8_t>, std::vector<uint8_t>, int>> lets;
  } seeds[] = {
      {"let_scalar", {{x, Int8(7), 0}, {x, xPlus3, 1}, {x, xPlusX3, 3}}},
      {"let_elements", {{cell, xPlus3, 0}, {row, cellMod, 2}, {byX, test, 0}, {deep, negated, 8}}},
      {"let_outside", {{x, Int8(9), 0}, {outside, x, 0}, {cell, Int8(1), 0}}},
      {"let_float_value", {{x, floatVar, 0}, {byX, floatVar, 1}}},
      {"let_division", {{x, Int8(-7), 0}, {x, Int8(2), 4}, {cell, Int8(0), 5}, {row, x, 6}, {x, Int8(5), 7}}},
  };
  for (const auto& s : seeds) {
    std::vector<uint8_t> in = LetScript(s.lets);
    // An empty script means that LetScript found no byte for some offset or length. The seed is
    // then left out and the run fails, so a change to the expressions cannot drop a seed
    // unnoticed.
    if (in.empty()) Fail(std::string("no bytes fold into the seed ") + s.name);
    else Seed("eval_diff_fuzz", s.name, in);
  }
}

// ---- single readers: images, movies, packs, scripts, settings, messages ----

static std::vector<uint8_t> ReadBack(const std::string& path) {
  // A file that cannot be opened gives an empty vector and no message. The seed functions use this
  // to pick up what a writer has just put on disk.
  std::vector<uint8_t> out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
    fclose(f);
  }
  return out;
}

// Takes the head by value so that it can be extended in place and returned. The calls can be
// nested, the innermost giving the bytes nearest to the body.
static std::vector<uint8_t> Prefixed(std::vector<uint8_t> head, const std::vector<uint8_t>& body) {
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

// An image record of w x h pixels with a gradient and some transparency.
struct SeedImage {
  CgRecord rec{};
  SeedImage(uint32_t w, uint32_t h) {
    rec.width = w;
    rec.height = h;
    // Allocates one more row and one more pixel than the image has. For 5 x 3 pixels that is 60 +
    // 20 + 4 = 84 bytes, zeroed.
    rec.pixelBuffer = static_cast<uint32_t*>(Mem_AllocZero(size_t(4) * w * h + 4 * w + 4));
    rec.pixels = rec.pixelBuffer;
    // Pixel 1 becomes 0xff030507, opaque. Those with an index divisible by 3 get 0x40 in the alpha
    // byte, mixed with the top byte of the product: pixel 3 is 0x43090f15.
    for (uint32_t i = 0; i < w * h; i++) rec.pixelBuffer[i] = (i * 0x01030507u) | (i % 3 ? 0xff000000u : 0x40000000u);
  }
  // The destructor frees the buffer, so a SeedImage must not be copied: both copies would free the
  // same memory. The seed cases below point to the records and leave the objects where they are.
  ~SeedImage() { Mem_Free(rec.pixelBuffer); }
};

// The engine's own writers, into a scratch folder: PNG, JPEG and WebP as the
// codec target reads them (first byte the format).
static void CodecSeeds() {
  Plat_DialogEchoToStderr(false);
  // The image libraries are reset and then bound before the first writer is called. No other
  // function of this program does this, so the calls must stay ahead of the loop.
  Plat_ResetLibraries();
  Codec_BindZlib();
  Codec_BindPng();
  Webp_Bind();
  char tmpl[] = "/tmp/zt_fuzz_seeds_XXXXXX";
  if (!mkdtemp(tmpl)) return Fail("no scratch folder");
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(tmpl) != 0) return Fail("cannot enter the scratch folder");
  // JPEG works in blocks of 8 x 8 pixels. 5 x 3 is less than one block, and 33 is one pixel more
  // than four blocks, so both sizes leave a block partly filled.
  SeedImage small(5, 3), wide(33, 2);
  struct {
    const char* name;
    uint8_t format;   // 0 PNG, 1 JPEG, 2 WebP
    const CgRecord* rec;
    int (*write)(const CgRecord*, const char*, int);
    // Passed on as the last argument, with a meaning that depends on the writer: a PNG level of 1
    // or 9, a JPEG quality, or a WebP value where 101 is what the lossless seed uses.
    int setting;
  } cases[] = {
      {"png_fast", 0, &small.rec, SavePNG, 1},
      {"png_best", 0, &wide.rec, SavePNG, 9},
      {"jpeg", 1, &small.rec, Img_SaveJpeg, 80},
      {"jpeg_low", 1, &wide.rec, Img_SaveJpeg, 10},
      {"webp_lossy", 2, &small.rec, SaveWEBP, 70},
      {"webp_lossless", 2, &wide.rec, SaveWEBP, 101},
  };
  for (const auto& c : cases) {
    std::string file = std::string("seed_") + c.name;
    // The writers return 0 on success. A refusal is reported and the loop goes on with the next
    // format.
    if (c.write(c.rec, file.c_str(), c.setting) != 0) {
      Fail(std::string("the engine's writer refused ") + c.name);
      continue;
    }
    Seed("img_codec_fuzz", c.name, Prefixed({c.format}, ReadBack(file)));
    unlink(file.c_str());
  }
  if (chdir(here) != 0) Fail("cannot leave the scratch folder");
  rmdir(tmpl);
}

// The output function given to EGifOpen. giflib hands back the vector through UserData, and
// returning n tells it that the whole block was taken.
static int GifToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF of `frames` frames (the second with a transparent colour and a local
// colour table), written by giflib.
static std::vector<uint8_t> Gif(int w, int h, int frames) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, GifToVector, &err);
  if (!gif) {
    Fail("giflib");
    return out;
  }
  // Selects GIF89a, the version that has the graphics control extension used for the second frame.
  // It must come before the screen descriptor, since giflib writes the signature together with it.
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // giflib wants a colour count that is a power of two. The map object belongs to this function,
  // which frees it after the file is closed; the local one is freed at the end of its frame.
  ColorMapObject* global = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, w, h, 2, 0, global);
  for (int f = 0; f < frames; f++) {
    ColorMapObject* local = nullptr;
    // The graphics control block has to be written ahead of the image descriptor, because it
    // applies to the image that follows. A delay of 5 is 5 hundredths of a second.
    if (f == 1) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSE_BACKGROUND;
      gcb.DelayTime = 5;
      gcb.TransparentColor = 2;
      GifByteType ext[4];
      size_t n = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
      local = GifMakeMapObject(4, colours);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, false, local);
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    for (int y = 0; y < h; y++) {
      // Diagonal stripes that move by one pixel from frame to frame. The modulo keeps the index
      // within the four colours. In the second frame (f = 1) the pixels with x + y = 1, 5, 9 and
      // so on get index 2, the transparent one.
      for (int x = 0; x < w; x++) row[size_t(x)] = GifPixelType((x + y + f) % 4);
      EGifPutLine(gif, row.data(), w);
    }
    if (local) GifFreeMapObject(local);
  }
  // Closing writes the GIF trailer through GifToVector and releases gif, so out is complete after
  // this call and gif must not be used again.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(global);
  return out;
}

static void ImageSeeds() {
  Seed("img_bmp_fuzz", "small", Bmp(4, 3));
  // 17 pixels are 51 bytes, so the rows carry one byte of padding; the 4-pixel rows of the image
  // above carry none.
  Seed("img_bmp_fuzz", "odd_width", Bmp(17, 5));
  Seed("img_gif_fuzz", "one_frame", Gif(6, 4, 1));
  Seed("img_gif_fuzz", "two_frames", Gif(9, 3, 2));
  ZcgWriteOptions opt;
  // Seven rows cannot be halved evenly, and splitRow keeps its default of half the height, so the
  // two parts of the format have different numbers of rows.
  std::vector<uint8_t> px(size_t(12) * 7 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 37);
  const struct {
    const char* name;
    uint8_t workers;   // the target's first byte: bit 0 two workers
    uint32_t kind;
  } zcgs[] = {{"plain_one", 0, 0}, {"zlib_two", 1, 1}, {"snappy_two", 1, 2}, {"webp_one", 0, 3}};
  for (const auto& z : zcgs) {
    // Just the kind changes from seed to seed. The other options keep their defaults, which for
    // WebP means lossless.
    opt.kind = z.kind;
    std::vector<uint8_t> out;
    if (!Zcg_Encode(px.data(), 12, 7, opt, &out)) {
      Fail(std::string("zcg ") + z.name);
      continue;
    }
    Seed("img_zcg_fuzz", z.name, Prefixed({z.workers}, out));
  }
  CodecSeeds();
}

static void MovieSeeds() {
  MovieSpec spec = SmallMovie();
  std::string err;
  std::vector<uint8_t> silent = MovieWriter_Theora(spec, &err);
  if (silent.empty()) Fail("theora: " + err);
  // spec is changed and used again: silent, with sound, silent, with sound. The assignments and
  // the calls between them have to stay in this order, or a seed gets the wrong kind of movie
  // under its name.
  spec.sound = true;
  std::vector<uint8_t> sounding = MovieWriter_Theora(spec, &err);
  if (sounding.empty()) Fail("theora with sound: " + err);
  Seed("theora_ogg_fuzz", "silent", silent);
  Seed("theora_ogg_fuzz", "with_sound", sounding);
  Seed("movie_open_fuzz", "theora", silent);
  Seed("movie_open_fuzz", "theora_sound", sounding);
  char path[] = "/tmp/zt_fuzz_seed_movie_XXXXXX";
  // mkstemp creates the file and so reserves the name. The descriptor is closed at once because
  // the MPEG-1 writer takes a path.
  int fd = mkstemp(path);
  if (fd < 0) return Fail("no scratch file");
  close(fd);
  spec.sound = false;
  // FFmpeg builds without the MPEG-1 encoders write no such seed (noted, not
  // a failure: the Theora seeds still open the player).
  if (MovieWriter_Mpeg1(path, spec, &err)) Seed("movie_open_fuzz", "mpeg1", ReadBack(path));
  else fprintf(stderr, "zt_fuzz_seeds: no MPEG-1 seed: %s\n", err.c_str());
  // The second movie goes to the same path. The first one has been read back by now, so it may be
  // overwritten.
  spec.sound = true;
  if (MovieWriter_Mpeg1(path, spec, &err)) Seed("movie_open_fuzz", "mpeg1_sound", ReadBack(path));
  else fprintf(stderr, "zt_fuzz_seeds: no MPEG-1 seed with sound: %s\n", err.c_str());
  unlink(path);
}

static void PackSeeds() {
  // The last name holds the Shift-JIS character 83 41. Its second byte is the letter A in ASCII,
  // so lowering the case byte by byte would turn it into another character.
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"cg\\a.bmp", Bmp(4, 3)}, {"ztbin\\ztt00000.zbn", std::vector<uint8_t>(40, 7)}, {"se\\\x83\x41.txt", {'h', 'i'}}};
  Seed("pack_fuzz", "stored", Pack(files, PACK_WRITE_STORED));
  Seed("pack_fuzz", "zlib", Pack(files, PACK_WRITE_ZLIB));
  Seed("pack_fuzz", "auto_no_repair", Pack(files, PACK_WRITE_AUTO, false, false));
  // The inflate target: mode, output size (3 bytes, then one unused), stream.
  const std::string text = "the pack reader inflates what the writer deflated, the pack reader inflates";
  // compressBound gives a size that is large enough for certain. compress2 then sets n to the
  // length it really used, and the resize cuts off the unused rest, which would otherwise follow
  // the stream as zeros.
  uLongf n = compressBound(text.size());
  std::vector<uint8_t> z(n);
  compress2(z.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  z.resize(n);
  const uint32_t len = uint32_t(text.size());
  // The size of the inflated text, low byte first. The text has 75 bytes, so these are 75, 0, 0,
  // and the nested Prefixed calls put the mode byte in front of them and the unused byte behind
  // them.
  std::vector<uint8_t> sizeBytes = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16)};
  Seed("pack_inflate_fuzz", "stream", Prefixed(Prefixed({0x00}, Prefixed(sizeBytes, {0})), z));
  Seed("pack_inflate_fuzz", "compressed_here", Prefixed(Prefixed({0x81}, Prefixed(sizeBytes, {0})), Fuzz_Bytes(text)));
  Seed("pack_inflate_fuzz", "damaged", Prefixed(Prefixed({0x67}, Prefixed(sizeBytes, {0})), Fuzz_Bytes(text)));
}

static void ScriptFileSeeds() {
  AsmFiles files = GameFiles(1);
  // The position in this list becomes the first byte of the input. The last two names are equal,
  // so seeds 6 and 7 carry the same script file and differ in that byte alone.
  const char* names[8] = {SCR_FILE_COMMAND_TABLE, SCR_FILE_VAR_TABLE, SCR_FILE_SCRIPT_LIST, SCR_FILE_VAR_DEFS,
                          SCR_FILE_LABELS,        SCR_FILE_PROJECT,   "ztbin\\ztt00000.zbn", "ztbin\\ztt00000.zbn"};
  for (uint8_t k = 0; k < 8; k++)
    for (const auto& f : files)
      if (f.first == names[k]) {
        // The first file with the wanted name is used and the search ends there. A name that the
        // assembled game does not contain gives no seed and no message.
        Seed("script_files_fuzz", ("file" + std::to_string(k)).c_str(), Prefixed({k}, f.second));
        break;
      }
  std::vector<ZteRecord> records = {{105000, "DATA[%s]"}, {101000, "RANGE %s %lld"}, {102140, "\x83\x47\x83\x89\x81\x5b %d"}};
  Seed("zte_fuzz", "three", Zte_BuildImage(records));
  // The count field says 9 while three records follow, so a reader that trusts the count runs into
  // the end of the file.
  Seed("zte_fuzz", "count_lies", Zte_BuildImage(records, 9));
  Seed("settings_file", "defaults", Settings({{0, 1}, {2, 1}, {3, 1}, {4, 1}, {7, 0}, {8, 1}}));
  Seed("settings_file", "odd_values", Settings({{7, 9}, {8, 3}, {22, 1}, {13, 1}}));
  Seed("settings_file", "short", {1, 0, 0, 0, 0});
  // The evaluation target: a control byte (entry point) and one expression.
  const auto x = Var(1000);
  // The same element as in EvalDiffSeeds. The expressions below use the same postfix order:
  // "int_sum" is x, 3, '+', 2, '*', which means (x + 3) * 2.
  const auto cell = Join({ListOf(1001), Int8(1), Int8(2), Rec(')')});
  const struct {
    const char* name;
    uint8_t control;
    std::vector<uint8_t> code;
  } exprs[] = {
      {"int_sum", 0, Join({x, Int8(3), Rec('+'), Int8(2), Rec('*')})},
      {"element", 1, Join({cell, Int8(5), Rec('%')})},
      {"float", 2, Join({Var(1002), Int8(3), Rec('+')})},
      {"compare", 0x30, Join({x, Int8(7), Rec('='), Rec('R')})},
  };
  for (const auto& e : exprs) Seed("eval_fuzz", e.name, Prefixed({e.control}, e.code));
}

// ---- desktop readers: registry store, user folders, clipboard, command line ----

static void DesktopSeeds() {
  // The registry store's own values files, written by the store.
  char tmpl[] = "/tmp/zt_fuzz_seeds_reg_XXXXXX";
  if (!mkdtemp(tmpl)) return Fail("no scratch folder");
  // Points the registry store at the scratch folder before the first value is set, so that the
  // values of the user who runs the tool are not touched. The nullptr call further down ends this.
  Plat_RegSetFolderForTest(tmpl);
  const char* key = "Software\\Fuzz";
  const uint32_t dword = 0x12345678;
  const uint64_t qword = 0x0102030405060708ull;
  const char path[] = "C:\\Games\\\x83\x41";
  // The literal is 10 bytes long: two strings with their NULs, the NUL that ends the list, and one
  // more from the compiler. Passing sizeof multi - 1 leaves that last one out and stores 9.
  const char multi[] = "one\0two\0\0";
  const uint8_t binary[] = {0, 1, 2, 0xff};
  Plat_RegSetValue(PLAT_REG_CURRENT_USER, key, "Path", PLAT_REG_SZ, path, sizeof path);
  // Read after the first value is set and before the others, so this seed has one string. The
  // later one is read from the same key and contains this value as well as the four added below.
  Seed("registry_fuzz", "one_string", ReadBack(Plat_RegValuesFile(PLAT_REG_CURRENT_USER, key)));
  Plat_RegSetValue(PLAT_REG_CURRENT_USER, key, "", PLAT_REG_DWORD, &dword, 4);
  Plat_RegSetValue(PLAT_REG_CURRENT_USER, key, "Volume", PLAT_REG_QWORD, &qword, 8);
  Plat_RegSetValue(PLAT_REG_CURRENT_USER, key, "list", PLAT_REG_MULTI_SZ, multi, sizeof multi - 1);
  Plat_RegSetValue(PLAT_REG_CURRENT_USER, key, "\x83\x41\x83\x43", PLAT_REG_BINARY, binary, sizeof binary);
  Seed("registry_fuzz", "every_kind", ReadBack(Plat_RegValuesFile(PLAT_REG_CURRENT_USER, key)));
  Plat_RegSetFolderForTest(nullptr);
  std::error_code ec;
  fs::remove_all(tmpl, ec);

  // The desktop's user-folders file, as its tools write it.
  Seed("xdg_folders_fuzz", "home_relative",
       Fuzz_Bytes("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"));
  Seed("xdg_folders_fuzz", "absolute_last_wins",
       Fuzz_Bytes("XDG_DOCUMENTS_DIR=\"/data/docs\"\n  XDG_DOCUMENTS_DIR=\"$HOME\"\nXDG_DOCUMENTS_DIR=\"rel\"\n"));

  // The literals are split after the hex escapes because the next letters, c and e, are hex digits
  // too and would be read as part of the escape.
  Seed("clipboard_text_fuzz", "mixed", Fuzz_Bytes("\x82\xa0" "clip\ttext\r\nnext\x1f" "end"));
  std::string longText(1021, 'a');
  // After 1021 letters the two characters take bytes 1021 to 1024, counted from 0. The second one
  // starts at 1023, so a cut after 1024 bytes would go through its middle.
  longText += "\x82\xa0\x82\xa2";   // a double-byte character across the limit
  Seed("clipboard_text_fuzz", "at_the_limit", Fuzz_Bytes(longText));

  // The lengths are given explicitly because the texts hold a NUL between two arguments; without
  // them a string would stop there. "/ztcfg", the NUL and "second" make 6 + 1 + 6 = 13 bytes.
  const std::string lines[][2] = {{"config", std::string("/ztcfg\0second", 13)},
                                  {"preview", std::string("/p\0" "0x2a0001", 11)},
                                  {"saver_joined", "-p:123456"},
                                  {"saver_about", std::string("/c\0/s", 5)}};
  for (const auto& l : lines) Seed("command_line_fuzz", l[0].c_str(), Fuzz_Bytes(l[1]));
}

// ---- the running instance's request reader ----

static void InstanceSocketSeeds() {
  // Sends six raw bytes on connection 0: after the command byte come the connection number, the
  // count, and that many bytes. The count must be changed together with the letters.
  const std::vector<uint8_t> wrong = {INST_BYTES, 0, 6, 'z', 't', '-', 'a', 'c', 'X'};
  std::vector<uint8_t> many;
  // More connections than the listener keeps waiting, each half a request.
  for (int i = 0; i < 10; i++) many.insert(many.end(), {INST_OPEN, INST_REQUEST, uint8_t(i), 5});
  // Connections 8 and 0 get the remaining 7 bytes, 5 + 7 = 12, and so complete their requests; the
  // other eight stay unfinished. Twelve is also the sum of the pieces 3, 5 and 4 in the seed
  // "pieces" below.
  many.insert(many.end(), {INST_POLL, INST_REQUEST, 8, 7, INST_REQUEST, 0, 7, INST_POLL});
  const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
      {"second_start", {INST_ACTIVATE, INST_POLL, INST_ACTIVATE, INST_ACTIVATE, INST_POLL}},
      // The request in three pieces with polls between them.
      {"pieces", {INST_OPEN, INST_REQUEST, 0, 3, INST_POLL, INST_REQUEST, 0, 5, INST_POLL, INST_REQUEST, 0, 4, INST_POLL}},
      // Closed or shut after part of it, and one left waiting.
      {"early_ends", {INST_OPEN, INST_OPEN, INST_OPEN, INST_REQUEST, 0, 7, INST_REQUEST, 1, 11, INST_REQUEST, 2, 2,
                      INST_POLL, INST_CLOSE, 0, INST_SHUT, 1, INST_POLL}},
      {"wrong_byte", [&] {
         // Opens the connection, splices in the wrong bytes, and then sends a full-length request
         // on the same connection after a poll.
         std::vector<uint8_t> v = {INST_OPEN};
         v.insert(v.end(), wrong.begin(), wrong.end());
         v.insert(v.end(), {INST_POLL, INST_REQUEST, 0, 12, INST_POLL});
         return v;
       }()},
      // A request with more after it, then a second round.
      {"trailing_and_rounds", {INST_OPEN, INST_REQUEST, 0, 12, INST_BYTES, 0, 3, 'a', 'b', 'c', INST_ROUND,
                               INST_OPEN, INST_REQUEST, 0, 12, INST_ACTIVATE}},
      {"many_waiting", many},
  };
  for (const auto& s : seeds) Seed("instance_socket_fuzz", s.first, s.second);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zt_fuzz_seeds COMMANDS_TXT OUT_FOLDER\n");
    return 2;
  }
  std::string err;
  // Has to succeed before the seed functions run, as most of what follows is assembled with this
  // table. Unlike a failure in one seed, an unreadable table ends the program at once.
  if (!Asm_ReadCommandTable(argv[1], &s_table, &err)) {
    fprintf(stderr, "zt_fuzz_seeds: %s\n", err.c_str());
    return 1;
  }
  s_out = argv[2];
  GameSeeds();
  LinkSeeds();
  AppendedSeeds();
  SaverPreviewSeeds();
  SettingsSeeds();
  PackFolderSeeds();
  LocatorSeeds();
  AsmSeeds();
  SystemCommandSeeds();
  EvalDiffSeeds();
  ImageSeeds();
  MovieSeeds();
  PackSeeds();
  ScriptFileSeeds();
  DesktopSeeds();
  InstanceSocketSeeds();
  // 0 means that no seed function reported a failure. With 1 the folder may still hold many seeds,
  // since the functions went on after the first problem; the messages on stderr say which ones are
  // affected.
  return s_failed ? 1 : 0;
}
