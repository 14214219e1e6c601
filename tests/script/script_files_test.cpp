/*
 * Assembles a small script game in memory, feeds its files to the loaders and checks the global
 * tables they fill, then damages the files and checks that the bad ones are refused. The tests
 * build the shared source GAME with Harness_Files and either write the result to a folder or
 * install it directly with Harness_Install. The refusal tests go mostly through ExpectRefused,
 * which installs a good set and then hands one bad image to LoadOne. Results and error state live
 * in globals, so the fixture resets them around each test and the helpers clear the error state
 * before a checked call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "display/window.h"
#include "script/args.h"
#include "script/command_table.h"
#include "script/project_config.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

// Many expectations below are counted from this text, so a change here moves them. Script 0 has
// six commands, numbered 0 to 5, which makes "top" command 1 and #17 and #200 commands 4 and 5.
// There are three labels and three listed scripts. The variable who evaluates to "top" as well, so
// the two jumps name the same label, once as a constant and once through a variable.
const std::string GAME = std::string(SCRIPT_TEST_ERRORS) + R"(
.project width=640 height=480 title="Test game" debug=1 sound=2 resizable=1 framed=0 loosedev=1 looserelease=0 images=2,1,3 sounds=2,1
.vartable max=1200 value=77
.var score 1000 int[4] = 5
.var who 1001 string = "to" + "p"
.script 0 "main.txt" value=7
SYSTEM_START:
  wait frames=1, ms=2
top: block=1 loop=2
  jump label="top"
  jump label=who
  gosub label="deep", int1=4, %aux=8
  #17
  #200
.script 1 "sub.txt" value=9
deep:
  wait frames=3
.script 2 "never.txt"
)";

// The reset runs on both sides of a test: before it, so that tables left by another suite cannot
// satisfy a check, and after it, so that the loaded scripts do not outlive the test.
struct ScriptFiles : ::testing::Test {
  void SetUp() override { Harness_Reset(); }
  void TearDown() override { Harness_Reset(); }
};

// Reads the command number from the raw file image, past the header and pc whole command records;
// the number is the first byte of its record. Going to the file instead of the bound handlers
// gives the binding check a source of its own to compare with.
uint8_t NumberAt(uint32_t script, uint32_t pc) {
  return g_scripts[script]->file[SCR_SCRIPT_HEADER + SCR_COMMAND_SIZE * pc];
}

// Walks through the whole start-up by hand, one loader after another, instead of using
// Harness_Install, so that a failure names the step. The error messages come first because later
// steps report through them. The variable table precedes the definitions that fill it, and the
// script list precedes the labels, which are checked against the number of scripts.
TEST_F(ScriptFiles, AGoodSetLoadsFromTheGameFolder) {
  AsmFiles files = Harness_Files(GAME);
  // Script 2 is listed but has no file.
  std::erase_if(files, [](auto& f) { return f.first == Asm_ScriptFileName(2); });
  HarnessGameFolder folder;
  ASSERT_TRUE(folder.Write(files));
  ASSERT_EQ(Scr_LoadErrorMessages(), 0);
  ASSERT_EQ(Scr_LoadCommandTable(), 0);
  ASSERT_EQ(Scr_LoadVarTable(), 0);
  ASSERT_EQ(Scr_LoadScriptList(), 0);
  ASSERT_EQ(Scr_LoadVarDefs(), 0);
  ASSERT_EQ(Var_InitFromDefs(-1), 0);
  ASSERT_EQ(Scr_LoadLabels(), 0);
  ASSERT_EQ(Scr_LoadProjectConfig(), 0);
  EXPECT_EQ(g_quitRequested, 0);

  // Command table.
  EXPECT_EQ(g_cmdCount, 121u);
  // Command 104 is "wait" with the parameters frames and ms, which is why its second parameter,
  // index 1, is named "ms". The script checks further down rely on the same numbering.
  EXPECT_STREQ(g_cmdNames[104], "wait");
  ASSERT_EQ(g_cmdParamCount[104], 2);
  EXPECT_STREQ(g_cmdParamNames[104][1], "ms");
  EXPECT_EQ(g_cmdParamChecks[104][0], 1);
  EXPECT_EQ(g_cmdParamKinds[43][0], SCR_KIND_STRING);
  EXPECT_EQ(g_cmdParamKinds[43][17], SCR_KIND_RAW);
  EXPECT_EQ(g_cmdParamCount[17], 0);
  EXPECT_EQ(g_cmdBytes[65], 65);
  // Three ways a slot can be filled: a no-op, a handler that just fetches its arguments, and the
  // unknown-command handler for a number that no module has bound.
  EXPECT_EQ(g_commandTable[0], Vm_Nop);
  EXPECT_EQ(g_commandTable[99], Cmd_ArgsOnly99);
  EXPECT_EQ(g_commandTable[17], Vm_UnknownCommand);

  // Variables.
  EXPECT_EQ(g_varCount, 1201u);
  // The count is one more than the highest id: max=1200 gives ids 0 to 1200, so 1201 entries. The
  // single initial value 5 is expected in element 3, the last of int[4], so it reaches past
  // element 0.
  EXPECT_EQ(g_varTableValue, 77u);
  EXPECT_EQ(Var_GetInt(1000, 3), 5);
  EXPECT_STREQ(Var_ElemGetString(1001, 0), "top");

  // Script list: names by index, values by record order.
  ASSERT_EQ(g_scriptCount, 3u);
  EXPECT_STREQ(g_scriptNames[1], "sub.txt");
  EXPECT_EQ(g_scriptValues[0], 7u);
  EXPECT_EQ(g_scriptValues[1], 9u);

  // Labels.
  int32_t top = Scr_FindLabel("top", 3);
  // The index is asserted before use because a failed lookup gives -1, which would read in front
  // of the label array.
  ASSERT_GE(top, 0);
  EXPECT_EQ(g_labels[top].command, 1u);
  EXPECT_EQ(g_labels[top].script, 0);
  EXPECT_EQ(g_labels[top].blockDepth, 1);
  EXPECT_EQ(g_labels[top].loopDepth, 2);
  EXPECT_EQ(g_labels[top].hash, Obj_MurmurHash2("top", 3));
  int32_t deep = Scr_FindLabel("deep", 4);
  ASSERT_GE(deep, 0);
  EXPECT_EQ(g_labels[deep].script, 1);
  // A prefix must not match: "to" is the start of "top" but a different name. The next check is
  // the reverse case, where a longer text is cut to "top" by the length argument.
  EXPECT_EQ(Scr_FindLabel("to", 2), -1);
  EXPECT_EQ(Scr_FindLabel("topp", 3), top);  // the length given counts

  // Project settings.
  EXPECT_EQ(g_windows[0].logicalWidth, 640);
  EXPECT_EQ(g_windows[0].logicalHeight, 480);
  EXPECT_EQ(g_windows[0].shown, 1);
  EXPECT_STREQ(g_windowTitle, "Test game");
  EXPECT_EQ(g_cfgDebugTools, 1);
  EXPECT_EQ(g_cfgSoundOn, 2);
  EXPECT_EQ(g_cfgResizable, 1);
  EXPECT_EQ(g_cfgFramed, 0);
  EXPECT_EQ(g_preferLooseDev, 1);
  // The order lists keep the position given in the project line: images=2,1,3 puts 2 at index 0,
  // and sounds=2,1 puts 1 at index 1.
  EXPECT_EQ(g_imageExtOrder[0], 2);
  EXPECT_EQ(g_soundExtOrder[1], 1);

  // Script 0: every command bound, sections descrambled.
  ASSERT_EQ(Scr_LoadScript(0), 1);
  const ScriptCode* code = Scr_Code(0);
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(code->commandCount, 6u);
  // The two arguments of the first wait are frames and ms. The %aux=8 of the gosub is not an
  // argument but a value stored per command, so it is found in aux at index 3.
  EXPECT_EQ(code->argCounts[0], 2);
  EXPECT_EQ(code->aux[3], 8);
  // The source line of the first "wait".
  std::string head = GAME.substr(0, GAME.find("  wait frames=1"));
  EXPECT_EQ(code->lines[0], uint32_t(std::count(head.begin(), head.end(), '\n') + 1));
  EXPECT_EQ(code->firstArg[0][1].paramId, 1);
  // Each command has two handlers: row 0 holds the common pre-step and row 1 the command's own.
  // Both rows must be filled for all six commands, including the two with unknown numbers.
  for (uint32_t i = 0; i < code->commandCount; i++) {
    EXPECT_EQ(code->handlers[0][i], g_vmPreStep);
    EXPECT_EQ(code->handlers[1][i], Vm_HandlerFor(NumberAt(0, i)));
  }
  EXPECT_EQ(code->handlers[1][4], Vm_UnknownCommand);
  EXPECT_EQ(code->handlers[1][5], Vm_UnknownCommand);  // number 200: past the table

  // A constant jump is resolved; one built from a variable is left alone.
  EXPECT_EQ(code->firstArg[1][0].length, uint32_t(top) + SCR_LABEL_RESOLVED);
  EXPECT_EQ(code->firstArg[2][0].length & SCR_LABEL_RESOLVED_BITS, 0u);
  // The call's label index sits in its type and operator bytes.
  EXPECT_EQ(Scr_DescLabelIndex(&code->firstArg[3][0]), deep > 0 ? deep : 0);
  EXPECT_EQ(code->firstArg[3][1].type, 1);  // other descriptors keep theirs

  // Loading again changes nothing (no second descrambling).
  ArgDescriptor before = code->firstArg[0][0];
  // The section bytes are descrambled in place, so a second pass over a loaded script would
  // corrupt them. The same code pointer and an unchanged first descriptor show that the repeated
  // load returned early.
  ASSERT_EQ(Scr_LoadScript(0), 1);
  EXPECT_EQ(Scr_Code(0), code);
  EXPECT_EQ(memcmp(&before, &code->firstArg[0][0], sizeof before), 0);

  // A missing script file: no report, and the script stays unusable.
  EXPECT_EQ(Scr_LoadScript(2), 0);
  EXPECT_EQ(Scr_LoadScript(2), 0);
  EXPECT_EQ(Scr_Code(2), nullptr);
  EXPECT_STREQ(g_errorText, "");
  // The list has scripts 0 to 2, so 3 is the first index past it. It gives 0 like a missing file
  // and does not ask the program to quit either.
  EXPECT_EQ(Scr_LoadScript(3), 0);  // not in the list
  EXPECT_EQ(g_quitRequested, 0);
}

TEST_F(ScriptFiles, MissingFilesAreReportedExceptLabelsAndScripts) {
  AsmFiles files = Harness_Files(GAME);
  HarnessGameFolder folder;
  // Entry 0 of the built set is the error message file. With nothing else in the folder, each
  // loader below meets a missing file of its own.
  ASSERT_TRUE(folder.Write({files[0]}));  // the error messages only
  ASSERT_EQ(Scr_LoadErrorMessages(), 0);
  struct Case {
    int (*load)();
    const char* text;
  } cases[] = {
      {Scr_LoadCommandTable, "ztbin\\ztc.zbn"}, {Scr_LoadVarTable, "ztbin\\ztt.zbn"},
      {Scr_LoadScriptList, "ztbin\\ztt_list.zbn"}, {Scr_LoadVarDefs, "ztbin\\ztv.zbn"},
      {Scr_LoadProjectConfig, "ztbin\\ztcfg.zbn"}, {Scr_LoadLabels, nullptr},
  };
  // The built-in text of 104060: "[%s]ファイルが\n存在しません。"
  const std::string missing = "]\x83t\x83@\x83" "C\x83\x8b\x82\xaa\n\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B";
  // The texts are compared in full, with the file name between the brackets. The expected wording
  // is the built-in one even though the installed messages also define 104060. Both globals are
  // cleared for each row, because a report left from the row before would hide a loader that stays
  // silent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "labels");
    g_errorText[0] = 0;
    g_quitRequested = 0;
    EXPECT_NE(c.load(), 0);
    // A missing label file fails start-up without a report.
    EXPECT_EQ(g_errorText, c.text ? "[" + std::string(c.text) + missing : std::string());
    EXPECT_EQ(g_quitRequested, c.text ? 1 : 0);
  }
}

// ---- Project settings ---------------------------------------------------

TEST_F(ScriptFiles, ProjectSettingsTable) {
  // The 0x0 row takes its size from these values. They are set once, before the loop, and have to
  // survive the Harness_Reset that each row performs.
  g_screenCaps.width = 1920;
  g_screenCaps.height = 1080;
  // The rows sit on the limits: height 15 is refused and 16 accepted, 8192 accepted and 8193
  // refused, title length 128 accepted and 129 refused, frame thread 0 and 1 accepted and 2 and -1
  // refused. Zero means the desktop size when both sides are zero; 0x600 is refused.
  struct Case {
    int32_t width, height;
    size_t titleLength;
    int32_t frameThread;
    const char* report;   // null: accepted
    int64_t gotWidth, gotHeight;
    int32_t texWidth, texHeight;
  } cases[] = {
      {800, 600, 4, 0, nullptr, 800, 600, 1024, 1024},
      {256, 16, 4, 1, nullptr, 256, 16, 256, 256},
      {5000, 8192, 4, 0, nullptr, 5000, 8192, 4096, 4096},
      {0, 0, 4, 0, nullptr, 1920, 1080, 2048, 2048},
      {0, 600, 4, 0, "SCREEN", 0, 0, 0, 0},
      {127, 600, 4, 0, "SCREEN", 0, 0, 0, 0},
      {8193, 600, 4, 0, "SCREEN", 0, 0, 0, 0},
      {800, 15, 4, 0, "SCREEN", 0, 0, 0, 0},
      {800, 600, 128, 0, nullptr, 800, 600, 1024, 1024},
      {800, 600, 129, 0, "TITLE", 0, 0, 0, 0},
      {800, 600, 0, 0, nullptr, 800, 600, 1024, 1024},
      {800, 600, 4, 2, "SCREEN", 0, 0, 0, 0},
      {800, 600, 4, -1, "SCREEN", 0, 0, 0, 0},
  };
  AsmFiles files = Harness_Files(GAME);
  auto& zte = Harness_File(files, "ztbin\\zte.zbn");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " title " << c.titleLength << " thread "
                                    << c.frameThread);
    Harness_Reset();
    // The messages are loaded again after each reset, since refused rows are recognised by the
    // installed texts "SCREEN" and "TITLE".
    ASSERT_TRUE(Err_LoadMessageFile(zte.data(), uint32_t(zte.size())));
    // Clearing the results and planting the title "old" keeps the values of one row from passing
    // for those of the next, and lets the refused rows show that nothing was stored.
    g_windows[0] = WindowRecord{};
    g_offscreenTexSize[0] = g_offscreenTexSize[1] = 0;
    strcpy(g_windowTitle, "old");
    AsmProject p;
    p.width = c.width;
    p.height = c.height;
    p.frameThread = c.frameThread;
    p.title.assign(c.titleLength, 'T');
    std::vector<uint8_t> image = Asm_ProjectImage(p);
    int r = Scr_ParseProjectConfig(image.data(), image.size());
    if (c.report) {
      EXPECT_NE(r, 0);
      EXPECT_STREQ(g_errorText, c.report);
      EXPECT_EQ(g_quitRequested, 1);
      // A refusal happens before the title is copied, so the planted text is still there.
      EXPECT_STREQ(g_windowTitle, "old");
      continue;
    }
    ASSERT_EQ(r, 0) << g_errorText;
    EXPECT_EQ(g_windows[0].logicalWidth, c.gotWidth);
    EXPECT_EQ(g_windows[0].logicalHeight, c.gotHeight);
    EXPECT_EQ(g_offscreenTexSize[0], c.texWidth);
    EXPECT_EQ(g_offscreenTexSize[1], c.texHeight);
    EXPECT_EQ(g_cfgFrameThread, uint8_t(c.frameThread));
    // An empty title is replaced by a single space, so the window title is never an empty string
    // after a good load.
    EXPECT_EQ(std::string(g_windowTitle), c.titleLength ? std::string(c.titleLength, 'T') : " ");
  }
}

// The smallest texture is 256 and the largest 4096. Between them the size goes up to the next
// power of two unless it is one already: 256 stays 256, 257 gives 512. A size of 5000 would need
// 8192 and is held at 4096.
TEST_F(ScriptFiles, TextureSizeRoundsUpToAPowerOfTwo) {
  struct {
    int64_t size;
    int32_t texture;
  } cases[] = {{16, 256}, {256, 256}, {257, 512}, {800, 1024}, {2048, 2048}, {2049, 4096}, {5000, 4096}};
  for (auto& c : cases) EXPECT_EQ(Scr_TextureSizeFor(c.size), c.texture) << c.size;
}

// ---- Labels -------------------------------------------------------------

TEST_F(ScriptFiles, LabelLookupScansPastItsBucketAndStopsAtTheCount) {
  AsmFiles files = Harness_Files(GAME);
  ASSERT_EQ(Harness_Install(files), 0);
  ASSERT_EQ(g_labelCount, 3u);
  // Every bucket start pointing at the first label: a lookup still finds
  // each label by scanning on.
  for (auto& b : g_labelBuckets) b = 0;
  for (const char* name : {"SYSTEM_START", "top", "deep"}) EXPECT_GE(Scr_FindLabel(name, strlen(name)), 0) << name;
  // A bucket whose start is the count gives -1 without reading a record.
  uint32_t bucket = Obj_MurmurHash2("deep", 4) >> 24;
  g_labelBuckets[bucket] = g_labelCount;
  LabelRecord* saved = g_labels;
  g_labels = (LabelRecord*)1;  // any read of a record would crash
  EXPECT_EQ(Scr_FindLabel("deep", 4), -1);
  // The real pointer goes back at once, before the fixture's reset or anything else can follow the
  // bad one.
  g_labels = saved;
}

// The bucket starts follow the 12-byte head of the label file, so bytes 12 to 15 belong to bucket
// 0. Filling them with 0xff stores 0xFFFFFFFF as its start; the load still succeeds and the table
// holds 0, so the value in the file is ignored.
TEST_F(ScriptFiles, LabelBucketZeroIsAlwaysZero) {
  AsmFiles files = Harness_Files(GAME);
  auto& image = Harness_File(files, SCR_FILE_LABELS);
  for (int k = 0; k < 4; k++) image[12 + k] = 0xff;  // bucket 0's start
  ASSERT_EQ(Harness_Install(files), 0);
  EXPECT_EQ(g_labelBuckets[0], 0u);
}

// ---- Lying and truncated files -------------------------------------------

void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Writes the lowest byte first, whatever the byte order of the machine. PutU32(v, 8, 7) leaves
  // 07 00 00 00 in bytes 8 to 11. The vector is not grown, so the caller picks an offset inside
  // the image.
  for (int k = 0; k < 4; k++) v[at + k] = uint8_t(x >> (8 * k));
}

// One way of spoiling a file. A row sets either edit, which patches a copy of the good image, or
// image, which builds a replacement. If both were set, the replacement would win because it is
// applied second.
struct BadCase {
  const char* what;
  const char* file;                                  // request name to replace
  std::function<void(std::vector<uint8_t>&)> edit;   // applied to the good image
  std::function<std::vector<uint8_t>()> image;       // or a whole image
  const char* report;
};

// Chooses the parser by request name and brings the results to one form, 0 for success.
// Scr_InstallScript answers 1 for success, so it is translated. Three of the parsers take the
// vector by value and receive a copy, which leaves the caller's image intact. A name that matches
// none of the tables is treated as script 0.
int LoadOne(const std::string& name, std::vector<uint8_t>& image) {
  if (name == SCR_FILE_COMMAND_TABLE) return Scr_ParseCommandTable(std::vector<uint8_t>(image));
  if (name == SCR_FILE_VAR_TABLE) return Scr_ParseVarTable(image.data(), image.size());
  if (name == SCR_FILE_SCRIPT_LIST) return Scr_ParseScriptList(image.data(), image.size());
  if (name == SCR_FILE_VAR_DEFS) return Scr_ParseVarDefs(std::vector<uint8_t>(image));
  if (name == SCR_FILE_LABELS) return Scr_ParseLabels(image.data(), image.size());
  if (name == SCR_FILE_PROJECT) return Scr_ParseProjectConfig(image.data(), image.size());
  return Scr_InstallScript(0, std::vector<uint8_t>(image)) == 1 ? 0 : -1;
}

// Installs the good set, then loads the bad file in place of its good one.
void ExpectRefused(AsmFiles files, const std::string& name, std::vector<uint8_t> bad, const char* report) {
  Harness_Reset();
  ASSERT_EQ(Harness_Install(files), 0);
  // The good set has already filled slot 0. The script is deleted and the slot cleared so that the
  // bad image is really examined and not answered from the loaded copy.
  if (name == Asm_ScriptFileName(0)) {
    delete g_scripts[0];
    g_scripts[0] = nullptr;
  }
  // Cleared after the good installation, so the report and the quit request below can come from
  // the bad file alone.
  g_errorText[0] = 0;
  g_quitRequested = 0;
  EXPECT_NE(LoadOne(name, bad), 0);
  EXPECT_STREQ(g_errorText, report);
  EXPECT_EQ(g_quitRequested, 1);
}

// The step is 7 bytes until fewer than 300 remain, then 1. A file of 1000 bytes is cut at 0, 7 and
// so on up to 693, then at each length from 700 to 999, which makes 400 images.
TEST_F(ScriptFiles, EveryTruncationOfEveryFileIsRefused) {
  AsmFiles files = Harness_Files(GAME);
  for (const char* name : {SCR_FILE_COMMAND_TABLE, SCR_FILE_VAR_TABLE, SCR_FILE_SCRIPT_LIST, SCR_FILE_LABELS,
                           SCR_FILE_PROJECT, "ztbin\\ztt00000.zbn"}) {
    std::vector<uint8_t> good = Harness_File(files, name);
    std::string report = std::string("DATA[") + name + "]";
    // Every cut near the end (where the strings and the key map lie); a
    // sample of the long description part of the command table.
    for (size_t cut = 0; cut < good.size(); cut += (cut + 300 < good.size() ? 7 : 1)) {
      SCOPED_TRACE(testing::Message() << name << " cut at " << cut);
      ExpectRefused(files, name, std::vector<uint8_t>(good.begin(), good.begin() + cut), report.c_str());
      // The assertions inside ExpectRefused leave that helper but not this loop. Stopping here
      // keeps one broken parser from printing hundreds of failures.
      if (HasFailure()) return;
    }
  }
}

TEST_F(ScriptFiles, LyingFilesAreRefused) {
  AsmFiles files = Harness_Files(GAME);
  const AsmCommandTable& table = Harness_CommandTable();
  const std::string script0 = Asm_ScriptFileName(0);
  // Turns a change to script 0 into an image builder: the returned function assembles GAME afresh,
  // applies the change and encodes the script. The change is captured by value because the builder
  // is called later, from the loop at the end.
  auto scriptWith = [](std::function<void(AsmScript&)> change) {
    return [change]() {
      AsmProgram p;
      Harness_Assemble(GAME, &p);
      change(p.scripts[0]);
      return Asm_ScriptImage(p.scripts[0], p.labels);
    };
  };
  std::vector<BadCase> cases = {
      {"command count past the file", SCR_FILE_COMMAND_TABLE, [](auto& v) { PutU32(v, 8, 0xffffffff); }, nullptr,
       "DATA[ztbin\\ztc.zbn]"},
      {"257 command descriptions", SCR_FILE_COMMAND_TABLE, nullptr,
       [&] {
         // The shared table is constant and used by other rows, so each row alters its own copy.
         // 257 descriptions are one more than a one-byte command number can address.
         AsmCommandTable t = table;
         t.commands.resize(257);
         return Asm_CommandTableImage(t);
       },
       "DATA[ztbin\\ztc.zbn]"},
      {"check kind 29", SCR_FILE_COMMAND_TABLE, nullptr,
       [&] {
         AsmCommandTable t = table;
         t.commands[104].params[0].check = 29;
         return Asm_CommandTableImage(t);
       },
       "DATA[ztbin\\ztc.zbn]"},
      {"evaluation kind 3", SCR_FILE_COMMAND_TABLE, nullptr,
       [&] {
         AsmCommandTable t = table;
         t.commands[104].params[1].kind = 3;
         return Asm_CommandTableImage(t);
       },
       "DATA[ztbin\\ztc.zbn]"},
      {"variable table version", SCR_FILE_VAR_TABLE, nullptr, [] { return Asm_VarTableImage(1200, 0, 554); },
       "DATA[ztbin\\ztt.zbn]"},
      {"variable ids past 16 bits", SCR_FILE_VAR_TABLE, nullptr, [] { return Asm_VarTableImage(0xffffffff, 0); },
       "DATA[ztbin\\ztt.zbn]"},
      {"script count past the file", SCR_FILE_SCRIPT_LIST, [](auto& v) { PutU32(v, 8, 1000); }, nullptr,
       "DATA[ztbin\\ztt_list.zbn]"},
      {"script name length past the file", SCR_FILE_SCRIPT_LIST, [](auto& v) { PutU32(v, 16, 0x7fffffff); }, nullptr,
       "DATA[ztbin\\ztt_list.zbn]"},
      {"script index equal to the count", SCR_FILE_SCRIPT_LIST, nullptr,
       [] {
         // Two entries with a count of 2 allow the indexes 0 and 1, so number 2 is the first one
         // outside.
         AsmScript a, b;
         a.number = 0;
         b.number = 2;
         return Asm_ScriptListImage({a, b}, 2);
       },
       "INDEX"},
      {"negative script index", SCR_FILE_SCRIPT_LIST, [](auto& v) { PutU32(v, 12, 0xffffffff); }, nullptr, "INDEX"},
      {"label count past the file", SCR_FILE_LABELS, [](auto& v) { PutU32(v, 8, 100000); }, nullptr,
       "DATA[ztbin\\ztl.zbn]"},
      {"label of a script past the list", SCR_FILE_LABELS, nullptr,
       [] {
         // GAME lists three scripts, 0 to 2, so a label in script 3 points just past the list.
         AsmLabel l;
         l.name = "x";
         l.script = 3;
         return Asm_LabelImage({l});
       },
       "DATA[ztbin\\ztl.zbn]"},
      {"variable definitions without a count", SCR_FILE_VAR_DEFS, [](auto& v) { v.resize(9); }, nullptr,
       "DATA[ztbin\\ztv.zbn]"},
      {"project title past the file", SCR_FILE_PROJECT, [](auto& v) { v.resize(v.size() - 1); }, nullptr,
       "DATA[ztbin\\ztcfg.zbn]"},
      {"command count larger than the section", "ztbin\\ztt00000.zbn", [](auto& v) { PutU32(v, 8, 7); }, nullptr,
       "DATA[ztbin\\ztt00000.zbn]"},
      {"command count with matching sizes past the file", "ztbin\\ztt00000.zbn",
       [](auto& v) {
         // 0x40000000 times 4 is 2 to the 32nd, which is 0 in 32-bit arithmetic. With zero in the
         // size fields, a check done in 32 bits could find count and sizes in agreement.
         PutU32(v, 8, 0x40000000);
         PutU32(v, 12, 0);
         PutU32(v, 24, 0);
       },
       nullptr, "DATA[ztbin\\ztt00000.zbn]"},
      {"expression section past the file", "ztbin\\ztt00000.zbn", [](auto& v) { PutU32(v, 20, 0xfffffff0); },
       nullptr, "DATA[ztbin\\ztt00000.zbn]"},
      {"argument section not the sum of the counts", "ztbin\\ztt00000.zbn",
       [](auto& v) {
         PutU32(v, 16, 12);
         PutU32(v, 20, 0);
       },
       nullptr, "DATA[ztbin\\ztt00000.zbn]"},
      {"100 arguments", "ztbin\\ztt00000.zbn", nullptr,
       scriptWith([](AsmScript& s) { s.commands[0].args.resize(100, s.commands[0].args[0]); }),
       "DATA[ztbin\\ztt00000.zbn]"},
      {"a resolved jump past the labels", "ztbin\\ztt00000.zbn", nullptr,
       scriptWith([](AsmScript& s) {
         // Marks the jump as already resolved in the file. Three labels have the indexes 0 to 2,
         // so 3 is the first that must be refused.
         s.commands[1].args[0].lengthOnly = true;
         s.commands[1].args[0].length = SCR_LABEL_RESOLVED + 3;
       }),
       "DATA[ztbin\\ztt00000.zbn]"},
  };
  // A label of script 0 past its last command: refused when script 0 loads.
  {
    SCOPED_TRACE("label past the command count");
    // This case needs its own path because the label file is accepted on its own: how many
    // commands script 0 has is known when that script loads. Command 7 lies beyond its six
    // commands. Script 0 is taken out of the set so that the installation succeeds, and is then
    // installed by hand. The report names the label file, not the script.
    AsmProgram p;
    ASSERT_TRUE(Harness_Assemble(GAME, &p));
    for (AsmLabel& l : p.labels)
      if (l.name == "top") l.command = 7;
    AsmFiles lying = Asm_BuildFiles(p);
    std::vector<uint8_t> image = Harness_File(lying, script0);
    std::erase_if(lying, [&](auto& f) { return f.first == script0; });
    Harness_Reset();
    ASSERT_EQ(Harness_Install(lying), 0);
    EXPECT_EQ(Scr_InstallScript(0, std::move(image)), 0);
    EXPECT_STREQ(g_errorText, "DATA[ztbin\\ztl.zbn]");
    EXPECT_EQ(Scr_Code(0), nullptr);
  }
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row, so that edits do not add up.
    std::vector<uint8_t> bad = Harness_File(files, c.file);
    if (c.edit) c.edit(bad);
    if (c.image) bad = c.image();
    ExpectRefused(files, c.file, bad, c.report);
  }
}

// Script 1 has one command and the patched count says 9, so its image is refused. The later
// Scr_LoadScript must give 0 as well and leave no code behind, instead of handing out a half-built
// script.
TEST_F(ScriptFiles, AFailedScriptIsNotRetried) {
  AsmFiles files = Harness_Files(GAME);
  std::vector<uint8_t> bad = Harness_File(files, "ztbin\\ztt00001.zbn");
  PutU32(bad, 8, 9);
  std::erase_if(files, [](auto& f) { return f.first == "ztbin\\ztt00001.zbn"; });
  ASSERT_EQ(Harness_Install(files), 0);
  EXPECT_EQ(Scr_InstallScript(1, std::move(bad)), 0);
  EXPECT_EQ(Scr_LoadScript(1), 0);
  EXPECT_EQ(Scr_Code(1), nullptr);
}

// ---- Binding --------------------------------------------------------------

TEST_F(ScriptFiles, UnknownCommandNumbersReportWhenRun) {
  AsmFiles files = Harness_Files(GAME);
  ASSERT_EQ(Harness_Install(files), 0);
  // The two commands reach the same handler by different ways: 17 is inside the table but unbound,
  // 200 is past its end. The state is cleared for each so that the second report is its own.
  for (uint32_t pc : {4u, 5u}) {  // #17 and #200
    SCOPED_TRACE(pc);
    g_quitRequested = 0;
    g_errorText[0] = 0;
    EXPECT_EQ(Harness_Run(0, pc), -1);
    EXPECT_STREQ(g_errorText, "UNKNOWN");
    EXPECT_EQ(g_quitRequested, 1);
  }
  // The pre-step runs the command's own handler.
  Harness_Select(0, 4);
  g_errorText[0] = 0;
  // Harness_Select makes command 4 the current one, which the pre-step needs to find the handler
  // in row 1. Its result, -1, is passed back unchanged.
  EXPECT_EQ(g_curCode->handlers[0][4](), -1);
  EXPECT_STREQ(g_errorText, "UNKNOWN");
}

TEST_F(ScriptFiles, ATableWithoutALaterModuleKeepsItsSlotsUnknown) {
  AsmFiles files = Harness_Files(GAME);
  ASSERT_EQ(Harness_Install(files), 0);
  int bound = 0;
  for (int c = 0; c < SCR_COMMANDS; c++) bound += g_commandTable[c] != Vm_UnknownCommand;
  // Until the other modules take their slots only the no-ops and the
  // fetch-only commands are bound here.
  EXPECT_GE(bound, 10);
  for (int c : {0, 9, 77, 80, 82, 83, 84}) EXPECT_EQ(g_commandTable[c], Vm_Nop) << c;
  // The descriptions cover the numbers 0 to 120, so 121 is the first without one; 255 is the
  // largest value a command byte can hold.
  EXPECT_EQ(Vm_HandlerFor(121), Vm_UnknownCommand);
  EXPECT_EQ(Vm_HandlerFor(255), Vm_UnknownCommand);
}

}  // namespace
