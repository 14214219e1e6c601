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
#include "platform/exeres/plat_exeres.h"
#include "script/compiler_link.h"
#include "script/script_files.h"
#include "tools/lib/image_set_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/zcg_writer.h"

namespace fs = std::filesystem;

static AsmCommandTable s_table;
static std::string s_out;
static bool s_failed = false;

static void Fail(const std::string& what) {
  fprintf(stderr, "zt_fuzz_seeds: %s\n", what.c_str());
  s_failed = true;
}

static void Seed(const char* target, const char* name, const std::vector<uint8_t>& bytes) {
  fs::path dir = fs::path(s_out) / target;
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string err;
  if (!PackWriter_WriteFile((dir / name).c_str(), bytes, &err)) Fail(err);
}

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
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 37);
  ZcgWriteOptions opt;
  opt.kind = kind;
  std::vector<uint8_t> out;
  if (!Zcg_Encode(px.data(), w, h, opt, &out)) Fail("zcg");
  return out;
}

// A 24-bit bottom-up BMP (the games' loose images).
static std::vector<uint8_t> Bmp(uint32_t w, uint32_t h) {
  const uint32_t stride = (w * 3 + 3) & ~3u, data = stride * h;
  std::vector<uint8_t> out(54 + data, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, uint32_t(out.size()), 4);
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
)";

static const char VARS[] = R"(
.vartable max=1100
.var i 1000 int[4] = 3
.var f 1001 float[2]
.var s 1002 string[3] = "ab"
.var m 1003 int[2,2]
)";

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
};

static AsmFiles GameFiles(int n) {
  AsmFiles files = Assemble(std::string(ERRORS) + VARS + GAMES[n]);
  if (n == 0) {
    files.push_back({"cg\\a.bmp", Bmp(4, 3)});
    files.push_back({"cg\\B.BMP", Bmp(2, 2)});
  }
  return files;
}

static std::vector<uint8_t> Named(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> v(name.begin(), name.end());
  v.push_back(0);
  v.insert(v.end(), bytes.begin(), bytes.end());
  return v;
}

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
  if (v->size() < at + 4) v->resize(at + 4);
  for (int i = 0; i < 4; i++) (*v)[at + i] = uint8_t(x >> (8 * i));
}

static std::vector<uint8_t> LinkAnswer(int8_t result, const AsmFiles& files, const char* folder) {
  std::vector<uint8_t> data;
  for (const auto& f : files) {
    std::vector<uint8_t> rec;
    Put32(&rec, 0, uint32_t(f.first.size() + 1));
    rec.insert(rec.end(), f.first.begin(), f.first.end());
    rec.push_back(0);
    Put32(&rec, rec.size(), uint32_t(f.second.size()));
    rec.insert(rec.end(), f.second.begin(), f.second.end());
    data.insert(data.end(), rec.begin(), rec.end());
  }
  std::vector<uint8_t> control(LINK_BLOCK1_SIZE, 0);
  Put32(&control, LINK_OFF_ANSWER_READY, 1);
  Put32(&control, LINK_OFF_DATA_READY, 1);
  control[LINK_OFF_RESULT] = uint8_t(result);
  Put32(&control, LINK_OFF_FILE_COUNT, uint32_t(files.size()));
  Put32(&control, LINK_OFF_DATA_SIZE, uint32_t(data.size()));
  Put32(&control, LINK_OFF_VERSION, LINK_VERSION);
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
  Seed("compiler_link_fuzz", "failed", LinkAnswer(0, {}, "\\game\\"));
  Seed("compiler_link_fuzz", "names",
       LinkAnswer(1, {{"ztbin\\zte.zbn", {}}, {"CG\\\x83\x5c.png", {1, 2, 3}}, {"cg\\\x83\x5c.PNG", {4}}}, "."));
}

// ---- appended block ----

static std::vector<uint8_t> RecordBytes(uint32_t res201) {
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
  std::vector<uint8_t> record = RecordBytes(0);
  engine.insert(engine.begin() + 32, record.begin(), record.end());
  fs::path tmp = fs::temp_directory_path() / ("zt_fuzz_seeds_" + std::to_string(getpid()));
  fs::create_directories(tmp);
  std::string err;
  std::string enginePath = (tmp / "engine").string(), outPath = (tmp / "game").string();
  if (!PackWriter_WriteFile(enginePath.c_str(), engine, &err)) Fail(err);
  AsmFiles game = GameFiles(1);
  std::erase_if(game, [](const auto& f) { return f.first == SCR_FILE_COMMAND_TABLE; });
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files(game.begin(), game.end());
  files.resize(3);
  files.push_back({"ztbin\\ztcfg.zbn", {0, 1, 2, 3}});
  uint32_t offset = 0;
  std::vector<uint8_t> image;
  if (!PackWriter_AppendToEngine(enginePath.c_str(), Pack(files, PACK_WRITE_AUTO), outPath.c_str(), &offset, &err) ||
      !PackWriter_ReadFile(outPath.c_str(), &image, &err))
    Fail(err);
  fs::remove_all(tmp);
  std::vector<uint8_t> in;
  Fuzz_AppendPart(&in, RecordBytes(offset));
  in.insert(in.end(), image.begin(), image.end());
  Seed("appended_block_fuzz", "appended", in);

  in.clear();
  Fuzz_AppendPart(&in, RecordBytes(uint32_t(engine.size())));
  in.insert(in.end(), engine.begin(), engine.end());
  Seed("appended_block_fuzz", "plain", in);

  // A block with a preview bitmap (a screen saver) and no pack after it.
  std::vector<uint8_t> saver = engine;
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
  for (int width : {3, 5}) {
    const int height = 2, stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> bmp(size_t(54 + stride * height), 0x40);
    const uint32_t fields[][2] = {{2, uint32_t(bmp.size())}, {10, 54}, {14, 40}, {18, uint32_t(width)},
                                  {22, uint32_t(height)}, {26, 0x180001}, {30, 0}};
    for (auto& f : fields)
      for (int i = 0; i < 4; i++) bmp[f[0] + uint32_t(i)] = uint8_t(f[1] >> (8 * i));
    bmp[0] = 'B';
    bmp[1] = 'M';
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
  SettingsFile f{};
  for (auto w : words) f.words[w.first] = w.second;
  std::vector<uint8_t> out(SETTINGS_FILE_SIZE);
  SettingsFile_Encode(f, out.data());
  return out;
}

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
  SettingsSeed("cased", {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1},
               Settings({{0, 1}, {8, 3}, {22, 1}}), Settings({{21, 3}}), "\\\x83\x5c\\docs",
               "\x83\x5c/a.txt\nData/Pac/x.zpf\n\xe3\x82\xbd/b.txt\n",
               "\x83\x5c\\A.TXT\ndata\\pac\\X.ZPF\n\x83\x5c\\b.txt\n\\\\x\n..\\..\\x");
  SettingsSeed("short", {0, 1}, {1, 0, 0}, {2}, "", "", "");
}

// ---- pack folders ----

static void PackFolderSeed(const char* name, const std::vector<uint8_t>& place,
                           const std::vector<std::vector<uint8_t>>& packs) {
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
  auto update = Pack({{"CG/A.png", {4, 5}}, {"cg/new.png", {6}}}, PACK_WRITE_STORED, false, false);
  auto update2 = Pack({{"cg/a.png", {7}}, {"cg/A.PNG", {8}}}, PACK_WRITE_STORED, true, false);
  // placement bytes: folder, name (fuzz/pack_folder_fuzz.cpp)
  PackFolderSeed("root_pac_update", {0, 0, 1, 2, 0, 3}, {base, more, update});
  PackFolderSeed("nested", {2, 1, 4, 10, 5, 4, 3, 0}, {base, more, update2, base});
  PackFolderSeed("duplicate", {0, 0, 1, 1}, {base, base});
}

// ---- locator ----

static void LocatorSeed(const char* name, const std::vector<uint8_t>& cfg, const std::string& lookup,
                        const std::string& save) {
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
  LocatorSeed("loose_first", {0, 2, 1, 0, 0, 0, 0, 0, 2, 1, 1, 1, 1, 0}, "cg\\..\\cg\\.\\loose", "");
  LocatorSeed("sound", {1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0}, "se/click", "");
  LocatorSeed("any", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ztbin/ZTT00000.ZBN", "");
  LocatorSeed("saved", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\\game\\save\\s.dat", "\\game\\save\\");
  LocatorSeed("sjis", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\x83\x5c/\x95\\", "");
}

// The assembler reads source text: the games above, a structured one in
// UTF-8 with Japanese texts, and a legacy Shift-JIS one.
static void AsmSeeds() {
  for (int n = 0; n < int(std::size(GAMES)); n++) {
    std::string text = std::string(ERRORS) + VARS + GAMES[n];
    Assemble(text);
    Seed("script_asm_fuzz", ("game" + std::to_string(n)).c_str(), std::vector<uint8_t>(text.begin(), text.end()));
  }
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
  const char* CSV[][2] = {{"records", "a,b\r\nc,\r\n\r\nd"}, {"quotes", "\"x, y\",it's,a\nb,c'd\n"},
                          {"blanks", "  a b,\t c\r\x82\xa0,\x82"}};
  for (const auto& c : CSV) Seed("csv_fuzz", c[0], std::vector<uint8_t>(c[1], c[1] + strlen(c[1])));
  const char* CALC[][2] = {{"precedence", "-(2+3)*2+7%-2"}, {"wrap", "9223372036854775808/(0-1)"},
                           {"open", "((1+2\n100"}};
  for (const auto& c : CALC) Seed("text_calc_fuzz", c[0], std::vector<uint8_t>(c[1], c[1] + strlen(c[1])));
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
  std::vector<uint8_t> r = {uint8_t(op), uint8_t(operand.size()), uint8_t(operand.size() >> 8)};
  r.insert(r.end(), operand.begin(), operand.end());
  return r;
}
static std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
static std::vector<uint8_t> Var(uint16_t id) { return Rec('H', {0, uint8_t(id), uint8_t(id >> 8)}); }
static std::vector<uint8_t> ListOf(uint16_t id) { return Rec('V', {0, uint8_t(id), uint8_t(id >> 8)}); }
static std::vector<uint8_t> Int8(int8_t v) { return Rec('B', {uint8_t(v)}); }

// The target's input: byte 0x80 (scripts), the command count, 8 bytes per
// command (kind 0, an argument count of 2, then target and value each as
// type/operator, offset and length bytes that the target folds into the
// section), then the section. Empty when some offset or length has no byte
// that folds into it.
static std::vector<uint8_t> LetScript(
    const std::vector<std::tuple<std::vector<uint8_t>, std::vector<uint8_t>, int>>& lets) {
  std::vector<uint8_t> section, table;
  std::vector<std::array<uint32_t, 5>> at;   // target offset, length, value offset, length, operator
  for (const auto& [target, value, op] : lets) {
    uint32_t t = uint32_t(section.size());
    section.insert(section.end(), target.begin(), target.end());
    uint32_t v = uint32_t(section.size());
    section.insert(section.end(), value.begin(), value.end());
    at.push_back({t, uint32_t(target.size()), v, uint32_t(value.size()), uint32_t(op)});
  }
  const uint32_t span = uint32_t(section.size()) + 1;
  auto find = [](auto fits) {
    for (int b = 0; b < 256; b++)
      if (fits(uint32_t(b))) return b;
    return -1;
  };
  for (const auto& a : at) {
    // Integer typed (type byte 0 mod 4 for the target, 3 mod 4 for the
    // value, which counts one on), the operator in bits 2.. of the target's.
    int typeOp = find([&](uint32_t b) { return b < 128 && b % 4 == 0 && (b >> 2) % 10 == a[4]; });
    int tOff = find([&](uint32_t b) { return b * 7 % span == a[0]; });
    int tLen = find([&](uint32_t b) { return b % (span + 1) == a[1]; });
    int vOff = find([&](uint32_t b) { return (b * 7 + 13) % span == a[2]; });
    int vLen = find([&](uint32_t b) { return (b + 5) % (span + 1) == a[3]; });
    if (typeOp < 0 || tOff < 0 || tLen < 0 || vOff < 0 || vLen < 0) return {};
    table.insert(table.end(), {0, 0, uint8_t(typeOp), uint8_t(tOff), uint8_t(tLen), 3, uint8_t(vOff), uint8_t(vLen)});
  }
  std::vector<uint8_t> in = {0x80, uint8_t(lets.size())};
  in.insert(in.end(), table.begin(), table.end());
  in.insert(in.end(), section.begin(), section.end());
  return in;
}

static void EvalDiffSeeds() {
  // The target defines 1000 (integer), 1001 (integer, 2 x 3), 1002 (float),
  // 1004 (integer, 8 dimensions).
  const auto x = Var(1000);
  const auto cell = Join({ListOf(1001), Int8(1), Int8(2), Rec(')')});
  const auto row = Join({ListOf(1001), Int8(0), Rec(')')});
  const auto byX = Join({ListOf(1001), Var(1000), Int8(4), Rec('%'), Rec(')')});
  const auto outside = Join({ListOf(1001), Int8(3), Rec(')')});
  const auto deep = Join({ListOf(1004), Int8(0), Int8(1), Rec(')')});
  const auto xPlus3 = Join({x, Int8(3), Rec('+')});
  const auto xPlusX3 = Join({x, x, Int8(3), Rec('*'), Rec('+')});
  const auto cellMod = Join({cell, Int8(2), Rec('%')});
  const auto test = Join({x, Int8(7), Rec('%'), Int8(3), Rec('=')});
  const auto negated = Join({x, Rec('R')});
  const auto floatVar = Var(1002);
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
    if (in.empty()) Fail(std::string("no bytes fold into the seed ") + s.name);
    else Seed("eval_diff_fuzz", s.name, in);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zt_fuzz_seeds COMMANDS_TXT OUT_FOLDER\n");
    return 2;
  }
  std::string err;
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
  return s_failed ? 1 : 0;
}
