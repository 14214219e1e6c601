// Save and load commands through compiled scripts: round trips of every
// record kind, the file forms (new, append, rewrite), memory streams and the
// status record, the name rules, and hostile save files written by the
// tests' own writer.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/save_data.h"
#include "resources/save_texts.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/support/save_writer.h"
#include "tests/support/script_harness.h"

namespace {

using savew::Bytes;

// The error texts are cut down to a tag plus the arguments, so a test can look for "RANGE save
// slot 1025 1 1024" and check both which report came and what was passed to it. The variables
// cover the three types (int, float, string), plain ones and arrays, and categories 1, 3 and 4,
// which the group test tells apart.
const char TEXTS[] = R"(
.error 100010 "MEMORY"
.error 101000 "RANGE %s %s %lld %lld %lld"
.error 101250 "NOOBJ %s %s"
.error 102100 "OPEN %s %s %s"
.error 102110 "NOSLOT %s %s"
.error 102120 "TYPE %s %s"
.error 102140 "CREATE %s %s %d %s"
.error 102150 "SEPARATOR %s %s"
.error 102160 "LONG %s %s"
.error 102170 "BUSY %s %s %lld"
.error 108030 "MAGIC"
.error 108040 "VERSION"
.error 108050 "IMGNOOBJ"
.error 108070 "BYTECOUNT"
.error 108080 "DIMS"
.error 108090 "SIZES"
.error 108100 "VARWITHOBJ"
.error 108110 "BLOCK"
.error 900000 "INTERNAL"
.error 105000 "DATA[%s]"
.vartable max=1100
.var i 1000 int[3] cat=1
.var f 1001 float[2,3] cat=1
.var s 1002 string[3] cat=1
.var gi 1003 int[2] cat=4
.var gf 1004 float[2] cat=4
.var gf2 1005 float cat=4
.var other 1006 float[2] cat=3
.var one 1007 int cat=1
)";

// These ids must match the .var lines above. The tests set and read variables by id, while the
// scripts name them.
enum : uint32_t { I = 1000, F = 1001, S = 1002, GI = 1003, GF = 1004, GF2 = 1005, OTHER = 1006, ONE = 1007 };

// Each test gets its own temporary folder, a fresh object tree and cleared save state. The usual
// flow is Load to install commands, Run to execute one by its index, then Err, Box, Str or Image
// to see what it left behind.
class SaveData : public ::testing::Test {
 protected:
  std::string root;
  // Owned by the tree under g_objRoot. TearDown frees it with the other children, so tests must
  // not free it themselves.
  TreeNode* w0 = nullptr;

  void SetUp() override {
    Harness_Reset();
    Codec_BindZlib();
    Codec_BindSnappy();
    Save_ResetForTest();
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(false);
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zt_save_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    // Several missing levels, as the per-user save folders have.
    SetFolder(root + "/user/BRAMBLE-HOUSE_SaveData/moonbloom/save/");
    // The root is put together by hand instead of through Obj_Create, so TearDown also has to
    // release its payload and its node in separate steps.
    g_objRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    g_objRoot->payload = Mem_AllocZero(sizeof(CgRecord));
    strcpy(g_cgNameBase, "W0");
    w0 = Obj_Create(g_objRoot, "W0", 1, 1);
    CgRecord* w0rec = Obj_NewCgPayloadChecked(w0);
    ASSERT_NE(w0rec, nullptr);
    w0rec->width = w0rec->loadedWidth = 640;
    w0rec->height = w0rec->loadedHeight = 480;
  }
  // The order matters: the children go first, while their parent still exists, then the root's
  // payload, then the root node. Clearing g_objRoot leaves no dangling pointer for the next test.
  void TearDown() override {
    Obj_DeleteChildren(g_objRoot);
    Cg_FreeRecord(static_cast<CgRecord*>(g_objRoot->payload));
    Obj_FreeNode(g_objRoot);
    g_objRoot = nullptr;
    Save_ResetForTest();
    Harness_Reset();
    Plat_DialogEchoToStderr(true);
    std::filesystem::remove_all(root);
    // The write roots name folders under the directory just removed, so they are emptied rather
    // than left for a later test that does not use this fixture.
    for (char* r : g_writeRootsReal) r[0] = 0;
  }
  // The save folder, and the folders writes stay inside, as start-up fixes them.
  static void SetFolder(const std::string& real) {
    // The real folder must end in a slash, because File() appends the name directly. The second
    // name, "save\", is the one that reports and boxes show, as in "save\none.sd".
    snprintf(g_saveFolderReal, sizeof g_saveFolderReal, "%s", real.c_str());
    snprintf(g_saveFolder, sizeof g_saveFolder, "save\\");
    Cfg_FixWriteRoots();
  }
  std::string File(const std::string& name) { return std::string(g_saveFolderReal) + name; }

  // Installs the commands (one per line) with the variables above.
  void Load(const std::vector<std::string>& lines) {
    // Script 0 holds nothing but the given lines, so the line at index k is the command that
    // Run(k) executes.
    std::string text = std::string(TEXTS) + ".script 0 \"main.txt\"\n";
    for (const auto& l : lines) text += l + "\n";
    AsmFiles files = Harness_Files(text);
    // A failed assertion here leaves Load only, not the test that called it.
    ASSERT_EQ(Harness_Install(files), 0);
    count = uint32_t(lines.size());
  }
  // Runs command pc; the error text it left ("" none).
  int Run(uint32_t pc) {
    // Both the error text and the dialog log are cleared first, so Err() and Box() after a run
    // speak of that one command. A test that needs the report of an earlier command must read it
    // before the next Run.
    g_errorText[0] = 0;
    Plat_DialogLogClear();
    return Harness_Run(0, pc);
  }
  int RunAll() {
    int rc = 0;
    for (uint32_t pc = 0; pc < count; pc++) {
      rc = Run(pc);
      EXPECT_EQ(rc, 0) << "command " << pc << ": " << g_errorText;
    }
    return rc;
  }
  static std::string Err() { return g_errorText; }
  // The last message box (error dialogs are not boxes), with its caption
  // checked empty.
  static std::string Box() {
    // The log is searched from its end, so the latest box wins. No box gives "", which is what
    // tests compare with when none is expected.
    for (auto it = Plat_DialogLog().rbegin(); it != Plat_DialogLog().rend(); ++it)
      if (it->kind == 0) {
        EXPECT_EQ(it->caption, "");
        return it->text;
      }
    return "";
  }
  static std::string Str(uint32_t id, int64_t e) {
    // A null result is turned into a visible marker, since building a std::string from a null
    // pointer is undefined.
    const char* t = Var_ElemGetString(id, e);
    return t ? t : "<null>";
  }
  // A 3 x 2 image object under W0 with distinct pixels.
  CgRecord* MakeImage(const char* name, uint32_t w, uint32_t h, uint32_t seed) {
    std::string path = std::string("W0/") + name;
    // The last argument is the z order. The image round trip expects to find this 5 again after
    // the object has been replaced.
    TreeNode* n = Obj_Create(g_objRoot, path.c_str(), 0, 5);
    CgRecord* rec = Obj_NewCgPayloadChecked(n);
    uint32_t* px = Cg_AllocPixels(w, h, name);
    // The seed fills all four bytes and the odd step makes every pixel differ. With seed 1, pixel
    // 0 is 0x01010101 and pixel 1 is 0x01040608, so swapped or shifted pixels show up in a
    // comparison.
    for (uint32_t k = 0; k < w * h; k++) px[k] = seed * 0x01010101u + k * 0x00030507u;
    Cg_SetPixelBuffer(rec, px, w, h);
    return rec;
  }
  CgRecord* Image(const char* name) {
    // The object is looked up again on each call. A load can replace the object, so a record
    // pointer taken before it must not be used afterwards.
    TreeNode* n = Obj_FindByPath(g_objRoot, (std::string("W0/") + name).c_str(), 0);
    return n ? static_cast<CgRecord*>(n->payload) : nullptr;
  }
  uint32_t count = 0;
};

// --- Round trips ------------------------------------------------------------------

TEST_F(SaveData, VariablesRoundTripThroughAFile) {
  Load({"save file=\"rt\", slot=1, var=i[1]", "save file=\"rt\", slot=2, var=$f", "save file=\"rt\", slot=3, var:3=$s",
        "save file=\"rt\", slot=4, var:3=s[2]", "save file=\"rt\", slot=5, var=one",
        "load file=\"rt\", slot=1, var=i[2]", "load file=\"rt\", slot=2, var=$f", "load file=\"rt\", slot=3, var:3=$s",
        "load file=\"rt\", slot=4, var:3=s[0]", "load file=\"rt\", slot=5, var=one"});
  // This value needs more than 32 bits, so a record that cut integers to 32 bits would fail the
  // check below.
  Var_SetNumber(I, 1, -1234567890123);
  // The values run from -2.25 to 5.25 in steps of 1.5. All of them are exact in binary, so
  // equality is a fair test.
  for (int k = 0; k < 6; k++) Var_SetDouble(F, k, k * 1.5 - 2.25);
  Var_SetString(S, 0, "alpha");
  // The empty string sits between two filled ones, so a zero length must not disturb the reading
  // of the string after it.
  Var_SetString(S, 1, "");
  Var_SetString(S, 2, "\x82\xa0\x82\xa2 sjis");
  Var_SetNumber(ONE, 0, 77);
  // Commands 0 to 4 are the saves and 5 to 9 the loads. The first save creates the file and the
  // other four add their slots to it.
  for (uint32_t pc = 0; pc < 5; pc++) ASSERT_EQ(Run(pc), 0) << Err();
  // Everything is changed before loading back.
  for (int k = 0; k < 6; k++) Var_SetDouble(F, k, 99);
  for (int k = 0; k < 3; k++) Var_SetString(S, k, "changed");
  Var_SetNumber(ONE, 0, 0);
  for (uint32_t pc = 5; pc < 10; pc++) ASSERT_EQ(Run(pc), 0) << "command " << pc << ": " << Err() << Box();
  EXPECT_EQ(Var_GetInt(I, 2), -1234567890123);   // the element went to another element
  for (int k = 0; k < 6; k++) EXPECT_DOUBLE_EQ(Var_GetFloat(F, k), k * 1.5 - 2.25);
  // Slot 3 was loaded first and put "alpha" here. Slot 4 then overwrote it, so this also shows
  // that a single-element load replaces one string and leaves its neighbours alone.
  EXPECT_EQ(Str(S, 0), "\x82\xa0\x82\xa2 sjis");  // slot 4 (element 2) loaded last into element 0
  EXPECT_EQ(Str(S, 1), "");
  EXPECT_EQ(Str(S, 2), "\x82\xa0\x82\xa2 sjis");
  EXPECT_EQ(Var_GetInt(ONE, 0), 77);
  EXPECT_EQ(Box(), "");
}

TEST_F(SaveData, ImageRoundTripRecreatesTheObject) {
  Load({"save file=\"img\", slot=7, object=\"pic\"", "load file=\"img\", slot=7, object=\"pic\""});
  CgRecord* before = MakeImage("pic", 3, 2, 1);
  // The pixels are copied because the object that owns them is deleted before the comparison.
  std::vector<uint32_t> saved(before->pixelBuffer, before->pixelBuffer + 6);
  ASSERT_EQ(Run(0), 0) << Err();
  // The record's block holds only the size: width at 136, height at 140.
  Bytes file;
  ASSERT_TRUE(savew::ReadFile(File("img.sd"), &file));
  savew::Parsed p;
  std::string why;
  ASSERT_TRUE(savew::Parse(file, &p, &why)) << why;
  ASSERT_EQ(p.slots.size(), 1u);
  const Bytes& rec = p.slots[0].second;
  // A stored record starts with a 12-byte header whose third number, at offset 8, is the
  // uncompressed size. The compressed body follows it.
  Bytes raw = savew::Inflate(Bytes(rec.begin() + 12, rec.end()), savew::Get32(rec, 8));
  // The raw body is two 32-bit lengths, the 1680-byte block and the pixels: 3 x 2 x 4 = 24 bytes,
  // 1712 in total.
  ASSERT_EQ(raw.size(), 8u + 1680 + 24);
  EXPECT_EQ(savew::Get32(raw, 0), 1680u);
  EXPECT_EQ(savew::Get32(raw, 4), 24u);
  // All bytes outside the two size fields (136 to 143) must be zero, so no other field of the live
  // record, such as a pointer, reaches the file.
  for (uint32_t k = 0; k < 1680; k++)
    if (k < 136 || k >= 144) ASSERT_EQ(raw[8 + k], 0) << "block byte " << k;
  EXPECT_EQ(savew::Get32(raw, 8 + 136), 3u);
  EXPECT_EQ(savew::Get32(raw, 8 + 140), 2u);

  // A different image in its place, then the load.
  Obj_Delete(Obj_FindByPath(g_objRoot, "W0/pic", 0));
  MakeImage("pic", 5, 5, 9);
  CgRecord* w0rec = static_cast<CgRecord*>(w0->payload);
  // Creating the images may have marked areas already. After the reset, whatever is marked comes
  // from the load.
  Dirty_ResetRecord(w0rec);
  ASSERT_EQ(Run(1), 0) << Err() << Box();
  // The old 5 x 5 area and the new 3 x 2 one were marked.
  EXPECT_TRUE(w0rec->hasDirty);
  // The corners are inclusive: the old 5 x 5 image covers 0 to 4 both ways and the new 3 x 2 one
  // lies inside it, so the union is the old area. Marking just the new image would give 0, 0, 2,
  // 1.
  EXPECT_EQ(std::vector<int64_t>(w0rec->dirtyRect, w0rec->dirtyRect + 4), (std::vector<int64_t>{0, 0, 4, 4}));
  CgRecord* after = Image("pic");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->width, 3u);
  EXPECT_EQ(after->height, 2u);
  EXPECT_EQ(after->loadedWidth, 3u);
  EXPECT_EQ(std::vector<uint32_t>(after->pixelBuffer, after->pixelBuffer + 6), saved);
  EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/pic", 0)->z, 5);
}

TEST_F(SaveData, ImagesAtTheSizeBoundRoundTripTable) {
  struct Case {
    uint32_t w, h;
  } cases[] = {{8192, 1}, {1, 8192}};
  // 8192 is the largest side that loads. The refused side, 8193, is covered by two rows of the
  // hostile file table.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Load({"save file=\"edge\", slot=1, object=\"pic\"", "load file=\"edge\", slot=1, object=\"pic\""});
    // Each row starts without a file, so the save takes the path for a new file and not the one
    // that rewrites slot 1.
    std::remove(File("edge.sd").c_str());
    MakeImage("pic", c.w, c.h, 4);
    ASSERT_EQ(Run(0), 0) << Err();
    Obj_Delete(Obj_FindByPath(g_objRoot, "W0/pic", 0));
    // A 2 x 2 image stands in while loading, so the size checks cannot pass on the object that was
    // saved.
    MakeImage("pic", 2, 2, 1);
    ASSERT_EQ(Run(1), 0) << Err() << Box();
    ASSERT_NE(Image("pic"), nullptr);
    EXPECT_EQ(Image("pic")->width, c.w);
    EXPECT_EQ(Image("pic")->height, c.h);
    Obj_Delete(Obj_FindByPath(g_objRoot, "W0/pic", 0));
  }
}

TEST_F(SaveData, GroupTakesTheHighestCategoryAndType) {
  // Switch 6 is category 1 type 1, switch 13 category 4 type 2: the group
  // holds the float variables of category 4 only.
  Load({"save file=\"grp\", slot=1, int_cat1=1, float_cat4=1", "load file=\"grp\", slot=1"});
  Var_SetDouble(GF, 0, 1.5);
  Var_SetDouble(GF, 1, -2.5);
  Var_SetDouble(GF2, 0, 8.0);
  // The next three variables must stay out of the group for different reasons: gi has category 4
  // but is an int, other is a float but of category 3, and i belongs to the int_cat1 switch, which
  // loses to the higher one.
  Var_SetNumber(GI, 0, 4);
  Var_SetDouble(OTHER, 0, 3.0);
  Var_SetNumber(I, 0, 6);
  ASSERT_EQ(Run(0), 0) << Err();
  Var_SetDouble(GF, 0, 0);
  Var_SetDouble(GF, 1, 0);
  Var_SetDouble(GF2, 0, 0);
  Var_SetNumber(GI, 0, 40);
  Var_SetDouble(OTHER, 0, 30.0);
  Var_SetNumber(I, 0, 60);
  // A result of -1 does not by itself mean failure here. The empty error text checked next is what
  // tells success from an error.
  EXPECT_EQ(Run(1), -1);   // a group ends the task's turn even when it loaded
  EXPECT_EQ(Err(), "");
  EXPECT_DOUBLE_EQ(Var_GetFloat(GF, 0), 1.5);
  EXPECT_DOUBLE_EQ(Var_GetFloat(GF, 1), -2.5);
  EXPECT_DOUBLE_EQ(Var_GetFloat(GF2, 0), 8.0);
  // gi, other and i keep the values set after the save, which shows that the load did not touch
  // them.
  EXPECT_EQ(Var_GetInt(GI, 0), 40);
  EXPECT_DOUBLE_EQ(Var_GetFloat(OTHER, 0), 30.0);
  EXPECT_EQ(Var_GetInt(I, 0), 60);
}

TEST_F(SaveData, SlotTakesOneRecordBetweenWrites) {
  Load({"save slot=5, var=i[0]", "save slot=5, var=i[1]", "free_save_records", "save slot=5, var=i[1]"});
  // Without a file or stream the record is not written. It waits in its slot until a later save
  // writes it out or free_save_records drops it.
  EXPECT_EQ(Run(0), 0);
  EXPECT_TRUE(Save_SlotPending(5));
  EXPECT_EQ(Run(1), -1);
  // The match has to end exactly where the error text ends, so whatever is printed before the
  // message, such as a script location, does not matter.
  EXPECT_EQ(Err().rfind("BUSY save slot 5"), Err().size() - std::string("BUSY save slot 5").size()) << Err();
  EXPECT_EQ(Run(2), 0);
  EXPECT_FALSE(Save_SlotPending(5));
  EXPECT_EQ(Run(3), 0);
}

// --- File forms -------------------------------------------------------------------

TEST_F(SaveData, NewAppendAndRewriteKeepEveryOtherSlot) {
  Load({"save slot=1, var=i[0]", "save slot=2, var=i[1]", "save file=\"f\", slot=3, var=i[2]",
        "load file=\"f\", slot=3, var=one", "save slot=4, var=$f", "save file=\"f\", slot=5, var:3=$s",
        "save file=\"f\", slot=2, var:3=s[0]", "load file=\"f\", slot=2, var:3=s[1]",
        "load file=\"f\", slot=1, var=one"});
  Var_SetNumber(I, 0, 10);
  Var_SetNumber(I, 1, 11);
  Var_SetNumber(I, 2, 12);
  // The new slot 2 is longer than the old one, so the rewrite cannot overlay it in place: the
  // records behind it have to move and their directory offsets must follow.
  Var_SetString(S, 0, "a much longer replacement for slot two, longer than the integer record");
  // Reads the file back with the tests' own parser and checks that it is well formed, that the
  // records fill it without gaps, that the slot count is right and that no temporary file is left.
  // It uses EXPECT throughout because the ASSERT macros cannot be used in a function that returns
  // a value.
  auto check = [&](size_t slots, const char* step) -> savew::Parsed {
    SCOPED_TRACE(step);
    Bytes file;
    savew::Parsed p;
    std::string why;
    EXPECT_TRUE(savew::ReadFile(File("f.sd"), &file));
    EXPECT_TRUE(savew::Parse(file, &p, &why)) << why;
    EXPECT_TRUE(savew::RecordsFillFile(file, &why)) << why;
    EXPECT_EQ(p.slots.size(), slots);
    EXPECT_FALSE(std::filesystem::exists(File("f.sd.tmp")));
    return p;
  };
  // The first two saves only wait. The third names a file and writes all three records, hence 3
  // slots in the new file.
  for (uint32_t pc = 0; pc < 4; pc++) ASSERT_EQ(Run(pc), 0) << pc << Err();
  EXPECT_EQ(Var_GetInt(ONE, 0), 12);
  savew::Parsed first = check(3, "new");
  // Slot 4 waits until the save of slot 5 names the file, and both are added then: 3 + 2 = 5.
  for (uint32_t pc = 4; pc < 6; pc++) ASSERT_EQ(Run(pc), 0) << pc << Err();
  savew::Parsed appended = check(5, "append");
  // The comparison covers slot number and record bytes, so the append must have carried the old
  // records over unchanged.
  for (size_t k = 0; k < 3; k++) EXPECT_EQ(appended.slots[k], first.slots[k]);
  // Slot 2 is already in the file, so this save replaces a record instead of adding one and the
  // count stays at 5.
  ASSERT_EQ(Run(6), 0) << Err();
  savew::Parsed rewritten = check(5, "rewrite");
  // Indexes 0, 2, 3 and 4 are slots 1, 3, 4 and 5. Index 1 is the replaced slot and must differ.
  for (size_t k : {0u, 2u, 3u, 4u}) EXPECT_EQ(rewritten.slots[k], appended.slots[k]) << "slot " << k + 1;
  EXPECT_NE(rewritten.slots[1], appended.slots[1]);
  ASSERT_EQ(Run(7), 0) << Err();
  EXPECT_EQ(Str(S, 1), Str(S, 0));
  ASSERT_EQ(Run(8), 0) << Err();
  EXPECT_EQ(Var_GetInt(ONE, 0), 10);
}

TEST_F(SaveData, RewriteRefusesAFileWithAForeignSlotNumber) {
  savew::Image img;
  img.entries.push_back({1, 1, savew::VarRecord(savew::IntBody({}, {5}))});
  // The two numbers of this entry disagree, 2 against 1025, while ordinary entries carry the same
  // number twice. 1025 is one past the highest slot, 1024, and is the number the box has to name.
  img.entries.push_back({2, 1025, savew::VarRecord(savew::IntBody({}, {6}))});
  Bytes hostile = savew::Build(img);
  // SetUp only names the save folder. It has to be created before the test can place a file in it
  // without running a save.
  ASSERT_TRUE(Save_MakeFolder());
  ASSERT_TRUE(savew::WriteFile(File("bad.sd"), hostile));
  Load({"save file=\"bad\", slot=1, var=i[0]"});
  EXPECT_NE(Run(0), 0);
  char expect[128];
  snprintf(expect, sizeof expect, SAVE_BOX_BAD_DNO, 1025);
  EXPECT_EQ(Box(), expect);
  Bytes after;
  ASSERT_TRUE(savew::ReadFile(File("bad.sd"), &after));
  // The refused save must leave the file byte for byte as it was, even though slot 1 itself is
  // well formed.
  EXPECT_EQ(after, hostile);
}

TEST_F(SaveData, RewriteOfAFileHoldingASlotTwiceKeepsTheNewRecord) {
  savew::Image img;
  img.entries.push_back({1, 1, savew::VarRecord(savew::IntBody({}, {5}))});
  img.entries.push_back({2, 2, savew::VarRecord(savew::IntBody({}, {6}))});
  img.entries.push_back({1, 1, savew::VarRecord(savew::IntBody({}, {7}))});   // the directory names this copy
  ASSERT_TRUE(Save_MakeFolder());
  ASSERT_TRUE(savew::WriteFile(File("dup.sd"), savew::Build(img)));
  Load({"save file=\"dup\", slot=1, var=one", "load file=\"dup\", slot=1, var=i[0]",
        "load file=\"dup\", slot=2, var=i[1]"});
  Var_SetNumber(ONE, 0, 42);
  for (uint32_t pc = 0; pc < 3; pc++) ASSERT_EQ(Run(pc), 0) << Err() << Box();
  // 42 is the value just saved. Reading 5 or 7 would mean that one of the two old copies of slot 1
  // had survived as the current one.
  EXPECT_EQ(Var_GetInt(I, 0), 42);
  EXPECT_EQ(Var_GetInt(I, 1), 6);
  Bytes file;
  ASSERT_TRUE(savew::ReadFile(File("dup.sd"), &file));
  savew::Parsed p;
  std::string why;
  EXPECT_TRUE(savew::Parse(file, &p, &why)) << why;
  EXPECT_TRUE(savew::RecordsFillFile(file, &why)) << why;
  // Three records went in and two remain: the new slot 1 takes the place of both old copies, and
  // slot 2 is carried over.
  EXPECT_EQ(p.count, 2u);
}

TEST_F(SaveData, CreateFailureReportsTheRuntimeErrorNumber) {
  // A file where a folder of the save path should be.
  std::filesystem::create_directories(root + "/blocked");
  ASSERT_TRUE(savew::WriteFile(root + "/blocked/file", {1}));
  // The path runs through a regular file, so the folders below it cannot be made, whatever rights
  // the user running the test has.
  SetFolder(root + "/blocked/file/save/");
  Load({"save file=\"x\", slot=1, var=i[0]"});
  EXPECT_EQ(Run(0), -1);
  // ENOTDIR is 20 on both systems; the text is the command table's 20th.
  size_t at = Err().find("CREATE");
  ASSERT_NE(at, std::string::npos) << Err();
  EXPECT_EQ(Err().substr(at), "CREATE save x.sd 20 Not a directory");
  EXPECT_TRUE(Save_SlotPending(1));   // nothing is lost: the record waits
}

// Saves stay in the save folder fixed at start-up, and are never written
// through a link: not when the save folder itself is swapped for a link to
// another folder, not when a link sits where the temporary file goes, and
// not when the save file is a link (the new file takes the link's place).
TEST_F(SaveData, SavesAreNeverWrittenThroughALinkTable) {
  const std::string save = root + "/save", other = root + "/other";
  const struct {
    const char* what;
    std::function<void()> plant;   // after start-up fixed the folders
    int result;
    std::string error;             // the report's tail ("" none)
  } cases[] = {
      {"the save folder swapped for a link",
       [&] {
         std::filesystem::rename(save, root + "/save.old");
         std::filesystem::create_directory_symlink(other, save);
       },
       -1, "CREATE save x.sd 13 Permission denied"},
      {"a link at the temporary name",
       [&] { std::filesystem::create_symlink(other + "/victim", save + "/x.sd.tmp"); }, 0, ""},
      {"the save file a link to a file not made yet: replaced itself",
       [&] { std::filesystem::create_symlink(other + "/made.sd", save + "/x.sd"); }, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the row before left, planted links included. remove_all deletes a link itself
    // and does not follow it.
    for (const std::string& d : {save, root + "/save.old", other}) std::filesystem::remove_all(d);
    std::filesystem::create_directories(save);
    std::filesystem::create_directories(other);
    ASSERT_TRUE(savew::WriteFile(other + "/victim", {'k', 'e', 'e', 'p'}));
    // The folders are fixed while the save folder is still a real directory, and the link is
    // planted afterwards. The other way round, the link's target would be taken as the proper
    // folder.
    SetFolder(save + "/");
    c.plant();
    // The first row's save fails and its record keeps waiting in slot 1. Without this reset the
    // next row would be refused with BUSY before it reached the file.
    Save_ResetForTest();
    Load({"save file=\"x\", slot=1, var=i[0]"});
    EXPECT_EQ(Run(0), c.result);
    size_t at = Err().find("CREATE");
    EXPECT_EQ(at == std::string::npos ? "" : Err().substr(at), c.error);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(other)) names.push_back(e.path().filename().string());
    // Any other name here, such as x.sd, x.sd.tmp or made.sd, would mean that a write had passed
    // through a link.
    EXPECT_EQ(names, std::vector<std::string>{"victim"});
    Bytes victim;
    ASSERT_TRUE(savew::ReadFile(other + "/victim", &victim));
    EXPECT_EQ(victim, (Bytes{'k', 'e', 'e', 'p'}));
    if (c.result == 0) {
      // symlink_status looks at the name itself. Plain is_regular_file would follow a link and
      // accept one that points to a regular file.
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(File("x.sd"))));
    }
  }
}

// Low numbers such as ENOENT agree on both systems, but higher ones do not: 36 is ENAMETOOLONG on
// Linux and a deadlock in the runtime's table. EDQUOT has no counterpart and is reported as a full
// disk (28), and a number with no match at all becomes -1.
TEST(SaveErrno, LinuxNumbersBecomeTheRuntimeNumbers) {
  struct Case {
    int linuxErrno, crt;
  } cases[] = {{ENOENT, 2}, {EACCES, 13}, {EEXIST, 17}, {ENOSPC, 28}, {EROFS, 30},
               {EDEADLK, 36}, {ENAMETOOLONG, 38}, {ENOTEMPTY, 41}, {EILSEQ, 42}, {EDQUOT, 28}, {EHOSTDOWN, -1}};
  for (const Case& c : cases) EXPECT_EQ(Save_CrtErrno(c.linuxErrno), c.crt) << c.linuxErrno;
  EXPECT_STREQ(Save_CrtErrorText(-1), "Unknown error");
}

// --- Names ------------------------------------------------------------------------

TEST(SaveNames, Rules) {
  // Names come out in lower case with ".sd" added unless it is there already in any case. The
  // limit of 32 bytes does not count the added ending, so 32 letters give a 35-byte file name and
  // 33 are refused.
  struct Case {
    std::string in;
    uint32_t code;
    std::string out;
  } cases[] = {
      {"SAVE01.SD", 0, "save01.sd"},
      {"save01", 0, "save01.sd"},
      {"Save01.Sd", 0, "save01.sd"},
      {std::string(32, 'a'), 0, std::string(32, 'a') + ".sd"},
      {std::string(33, 'a'), SAVE_ERR_NAME_LONG, ""},
      {"a/b", SAVE_ERR_SEPARATOR, ""},
      {"a\\b", SAVE_ERR_SEPARATOR, ""},
      {"..\\x", SAVE_ERR_SEPARATOR, ""},
      {"\x95\x5c", 0, "\x95\x5c.sd"},   // a trail byte 0x5C is no separator
      {"", 0, ".sd"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Save_CheckName(c.in.c_str(), &out), c.code) << c.in;
    // The resulting name is compared for accepted names only. Nothing is promised about it when a
    // code is returned.
    if (!c.code) EXPECT_EQ(out, c.out);
  }
}

TEST_F(SaveData, BadNamesAreReportedByBothCommands) {
  Load({"save file=\"a/b\", slot=1, var=i[0]", "load file=\"" + std::string(33, 'n') + "\", slot=1, var=i[0]"});
  EXPECT_EQ(Run(0), -1);
  EXPECT_NE(Err().find("SEPARATOR save a/b"), std::string::npos) << Err();
  // The name is refused before a record is queued, so slot 1 stays free for a corrected save.
  EXPECT_FALSE(Save_SlotPending(1));
  EXPECT_EQ(Run(1), -1);
  EXPECT_NE(Err().find("LONG load nnn"), std::string::npos) << Err();
}

TEST_F(SaveData, IndexParametersAreCheckedByTheHandlers) {
  Load({"load file=\"x\", var=i[0]", "load stream=500, slot=1, var=i[0]", "save slot=1025, var=i[0]",
        "save stream=-1, slot=1, var=i[0]"});
  // The numbers are the value received, then the lowest and highest allowed. The first command
  // gives no slot at all, which arrives as 0 and is out of range like any other bad value.
  const char* expect[] = {"RANGE load slot 0 1 1024", "RANGE load stream 500 0 499", "RANGE save slot 1025 1 1024",
                          "RANGE save stream -1 0 499"};
  for (uint32_t pc = 0; pc < 4; pc++) {
    EXPECT_EQ(Run(pc), -1);
    EXPECT_NE(Err().find(expect[pc]), std::string::npos) << Err();
  }
}

// --- Memory streams and the status record -------------------------------------------

TEST_F(SaveData, MemoryStreamHoldsSlotsUpTo1022) {
  // Slots 1023 and 1024 wait when the stream is written. They leave the queue with slot 9 but are
  // not stored in the stream, as the later load of 1023 and the parsed content show.
  Load({"save slot=1023, var=i[0]", "save slot=1024, var=i[1]", "save stream=3, slot=9, var=i[2]",
        "load stream=3, slot=9, var=one", "load stream=3, slot=1023, var=one", "load stream=4, slot=9, var=one"});
  Var_SetNumber(I, 2, 42);
  for (uint32_t pc = 0; pc < 4; pc++) ASSERT_EQ(Run(pc), 0) << Err();
  EXPECT_EQ(Var_GetInt(ONE, 0), 42);
  EXPECT_FALSE(Save_SlotPending(1023));
  EXPECT_FALSE(Save_SlotPending(1024));
  EXPECT_EQ(Run(4), 0);   // absent: reported, and the command goes on
  EXPECT_NE(Err().find("NOSLOT load slot"), std::string::npos) << Err();
  EXPECT_EQ(Run(5), -1);   // an empty stream is no save image
  EXPECT_NE(Err().find("MAGIC"), std::string::npos) << Err();
  const SaveMemStream& m = Save_Stream(3);
  EXPECT_GE(m.data.size(), SAVE_STREAM_MIN_CAPACITY);
  savew::Parsed p;
  std::string why;
  // Only the first writePos bytes are content. The buffer is larger, with at least
  // SAVE_STREAM_MIN_CAPACITY bytes, and the rest must not be parsed.
  ASSERT_TRUE(savew::Parse(Bytes(m.data.begin(), m.data.begin() + m.writePos), &p, &why)) << why;
  ASSERT_EQ(p.slots.size(), 1u);
  EXPECT_EQ(p.slots[0].first, 9u);
}

TEST_F(SaveData, StatusRecordRestoresEveryStream) {
  // Uses the first, the last and a middle stream. Stream number 99999 lies outside 0 to 499 but is
  // accepted by save: it queues the status record, which the next command writes to the file and
  // the load reads back as slot 1024.
  Load({"save stream=0, slot=1, var=i[0]", "save stream=499, slot=2, var=$f", "save stream=250, slot=3, var:3=$s",
        "save stream=99999", "save file=\"status\"", "load file=\"status\", slot=1024"});
  Var_SetNumber(I, 0, 5);
  Var_SetString(S, 1, "in a stream");
  for (uint32_t pc = 0; pc < 5; pc++) ASSERT_EQ(Run(pc), 0) << pc << Err();
  std::vector<Bytes> before;
  for (int s = 0; s < SAVE_STREAMS; s++)
    before.push_back(Bytes(Save_Stream(s).data.begin(), Save_Stream(s).data.begin() + Save_Stream(s).writePos));
  // Wipes the streams so that what is compared below can have come from the file alone.
  Save_ResetMemStreams();
  ASSERT_EQ(Run(5), 0) << Err() << Box();
  int nonEmpty = 0;
  for (int s = 0; s < SAVE_STREAMS; s++) {
    const SaveMemStream& m = Save_Stream(s);
    EXPECT_EQ(Bytes(m.data.begin(), m.data.begin() + m.writePos), before[s]) << "stream " << s;
    EXPECT_EQ(m.data.size(), m.writePos);   // exactly the content length
    nonEmpty += m.writePos != 0;
  }
  // Guards the comparison above, which would also pass if every stream had been empty before and
  // after.
  EXPECT_EQ(nonEmpty, 3);
}

// --- Hostile files -------------------------------------------------------------------

struct HostileCase {
  const char* what;
  // A function rather than ready bytes, so each file is built when its row runs.
  std::function<Bytes()> file;
  std::string command;   // the load command (file "h")
  int result;
  std::string error;     // a prefix of the error text ("" none)
  std::string box;       // the box text ("" none)
};

// Both numbers of the entry get the same slot. The default of 1 is what most load commands in the
// table ask for.
Bytes One(const savew::Record& r, uint32_t slot = 1) {
  savew::Image img;
  img.entries.push_back({slot, slot, r});
  return savew::Build(img);
}

// 100010's own text, "メモリ不足です。" (reported without a script location).
const char NO_MEMORY[] = "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xc5\x82\xb7\x81\x42";

// "ＣＧサイズが大きすぎます。X=%d, Y=%d" for w x h.
std::string SizeBox(int w, int h) {
  // The sizes are printed as signed decimals, so the height 0x40000000 is expected as 1073741824.
  char b[256];
  snprintf(b, sizeof b,
           "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
           "\x82\xdc\x82\xb7\x81\x42X=%d, Y=%d",
           w, h);
  return b;
}

// An image record claiming w x h pixels from a body of a few bytes: the
// stream holds the block and a little of the pixels, then filler, so the
// stored size allows the claimed raw size as far as expansion goes.
Bytes ClaimingImage(uint32_t w, uint32_t h) {
  // Computed in 64 bits so the product cannot wrap. 8192 x 32768 gives 1073741824 bytes, one
  // gigabyte.
  uint64_t pixels = uint64_t(w) * 4 * h;
  savew::Record r = savew::ImageRecord(savew::ImageBody(1680, uint32_t(pixels), w, h, Bytes(64)));
  r.rawSize = uint32_t(8 + 1680 + pixels);
  // Deflate can expand about 1000 to 1, so a thousandth of the pixels plus some slack keeps the
  // claim plausible. The gigabyte image gets 1073741 + 4096 = 1077837 bytes. The load must
  // therefore refuse it for its size and not for an impossible ratio.
  r.body.resize(size_t(pixels / 1000 + 4096), 0x55);
  return One(r);
}

std::string InvalidBox() {
  char b[1024];
  snprintf(b, sizeof b, SAVE_BOX_INVALID_SAVE, "save\\h.sd");
  return b;
}

TEST_F(SaveData, HostileFilesAreRefusedWithoutHarm) {
  const std::string intLoad = "load file=\"h\", slot=1, var=$i";
  const std::string strLoad = "load file=\"h\", slot=1, var:3=$s";
  const std::string imgLoad = "load file=\"h\", slot=1, object=\"pic\"";
  const std::string groupLoad = "load file=\"h\", slot=1";
  // Type, dimensions, sizes and byte count are given separately from the payload, so a row can
  // make one of them disagree with the rest.
  auto withPayload = [](int32_t type, int32_t dims, std::vector<uint32_t> sizes, uint32_t count, Bytes payload) {
    return One(savew::VarRecord(savew::VarBody(type, dims, sizes, count, payload)));
  };
  // The variable i is int[3] with 8 bytes an element, so a correct record has 24 bytes and sizes
  // {3}. Most variable rows depart from that in one point. "sizes differ", with {4} and 32 bytes,
  // agrees with itself and fails only against the variable it is loaded into.
  std::vector<HostileCase> cases = {
      {"wrong magic", [] { savew::Image m; m.magic[0] = 'X'; return savew::Build(m); }, intLoad, -1, "MAGIC", ""},
      {"version 479", [] { savew::Image m; m.version = 479; return savew::Build(m); }, intLoad, -1, "VERSION", ""},
      {"slot absent", [] { return One(savew::VarRecord(savew::IntBody({3}, {1, 2, 3})), 2); }, intLoad, 0,
       "NOSLOT load slot", ""},
      {"shorter than its directory", [] { Bytes b = savew::Build({}); b.resize(20); return b; }, intLoad, 0,
       "NOSLOT", ""},
      {"offset past the end", [] { savew::Image m; m.dirOverride = {{1, 900000}}; return savew::Build(m); },
       intLoad, -1, "", InvalidBox()},
      {"stored size past the end",
       [] { savew::Record r = savew::VarRecord(savew::IntBody({3}, {1, 2, 3})); r.storedSize = 1 << 30; return One(r); },
       intLoad, -1, "", InvalidBox()},
      {"raw size beyond any expansion",
       [] { savew::Record r = savew::VarRecord(savew::IntBody({3}, {1, 2, 3})); r.rawSize = 0xfffffff0u; return One(r); },
       intLoad, -1, "", SAVE_BOX_SNP_UNCOMPRESS},
      {"damaged snappy body",
       [] { savew::Record r = savew::VarRecord(savew::IntBody({3}, {1, 2, 3})); r.body.assign(r.body.size(), 0xff); return One(r); },
       intLoad, -1, "", SAVE_BOX_SNP_UNCOMPRESS},
      {"type 4", [=] { return withPayload(4, 1, {3}, 24, Bytes(24)); }, intLoad, -1, "INTERNAL", ""},
      {"type differs", [=] { return withPayload(2, 1, {3}, 24, Bytes(24)); }, intLoad, -1, "TYPE load var_redefine", ""},
      {"dims 9", [=] { return withPayload(1, 9, {3, 1, 1, 1, 1, 1, 1, 1, 1}, 24, Bytes(24)); }, intLoad, -1,
       "INTERNAL", ""},
      {"byte count above the limit", [=] { return withPayload(1, 1, {3}, 40000001, Bytes(24)); }, intLoad, -1,
       "BYTECOUNT", ""},
      {"byte count past the body", [=] { return withPayload(1, 1, {3}, 2400, Bytes(24)); }, intLoad, -1, "",
       InvalidBox()},
      {"byte count short of the dimensions", [=] { return withPayload(1, 1, {3}, 16, Bytes(16)); }, intLoad, -1, "",
       InvalidBox()},
      {"dims do not fit", [=] { return withPayload(1, 2, {3, 1}, 24, Bytes(24)); }, intLoad, -1, "DIMS", ""},
      {"sizes differ", [=] { return withPayload(1, 1, {4}, 32, Bytes(32)); }, intLoad, -1, "SIZES", ""},
      {"string of 4097 bytes", [] { return One(savew::VarRecord(savew::StringBody({3}, {"a", std::string(4097, 'x'), "c"}))); },
       strLoad, -1, "", InvalidBox()},
      {"string running past its count",
       [] {
         // The payload is 16 bytes: length 3 with "abc", length 4000, length 1 and "z". The second
         // string claims 4000 bytes where 5 are left. That is shorter than the 4097 of the row
         // above, so the end of the data must stop it and not the string limit.
         Bytes p;
         savew::Put32(p, 3);
         p.insert(p.end(), {'a', 'b', 'c'});
         savew::Put32(p, 4000);
         savew::Put32(p, 1);
         p.push_back('z');
         return One(savew::VarRecord(savew::VarBody(3, 1, {3}, uint32_t(p.size()), p)));
       },
       strLoad, -1, "", InvalidBox()},
      {"block size 1681", [] { return One(savew::ImageRecord(savew::ImageBody(1681, 4, 1, 1, Bytes(4)))); }, imgLoad, -1,
       "BLOCK", ""},
      {"height 0x40000000",
       [] { return One(savew::ImageRecord(savew::ImageBody(1680, 16, 4, 0x40000000, Bytes(16)))); }, imgLoad, -1,
       NO_MEMORY, SizeBox(4, 0x40000000)},
      // The size is checked before the body is decompressed: a megabyte of
      // file never becomes a gigabyte of memory.
      {"8192 x 32768 from a small file", [] { return ClaimingImage(8192, 32768); }, imgLoad, -1, NO_MEMORY,
       SizeBox(8192, 32768)},
      {"8193 wide", [] { return ClaimingImage(8193, 1); }, imgLoad, -1, NO_MEMORY, SizeBox(8193, 1)},
      {"8193 high", [] { return ClaimingImage(1, 8193); }, imgLoad, -1, NO_MEMORY, SizeBox(1, 8193)},
      {"raw size beyond its pixels",
       [] {
         // A 1 x 1 image needs 8 + 1680 + 4 = 1692 raw bytes, but the header claims 1048576. The
         // body is padded to 4096 bytes so that the claim stays within what deflate could expand
         // to, and the mismatch with the pixels is what gets it refused.
         savew::Record r = savew::ImageRecord(savew::ImageBody(1680, 4, 1, 1, Bytes(4)));
         r.rawSize = 1 << 20;
         r.body.resize(4096, 0x55);
         return One(r);
       },
       imgLoad, -1, "", InvalidBox()},
      {"pixel count short of w x h", [] { return One(savew::ImageRecord(savew::ImageBody(1680, 8, 2, 2, Bytes(8)))); },
       imgLoad, -1, "", InvalidBox()},
      {"image record without an object", [] { return One(savew::ImageRecord(savew::ImageBody(1680, 4, 1, 1, Bytes(4)))); },
       intLoad, -1, "IMGNOOBJ", ""},
      {"variable record with an object", [] { return One(savew::VarRecord(savew::IntBody({3}, {1, 2, 3}))); }, imgLoad,
       -1, "VARWITHOBJ", ""},
      {"group naming a variable that does not exist",
       [] { return One(savew::GroupRecord({savew::VarRecord(savew::IntBody({2}, {1, 2}), 9999)})); }, groupLoad, -1, "",
       InvalidBox()},
      {"group naming a system variable",
       [] { return One(savew::GroupRecord({savew::VarRecord(savew::IntBody({}, {1}), 5)})); }, groupLoad, -1, "",
       InvalidBox()},
      {"group sub-record past the group",
       [] {
         // The id and shape fit gi, so the stored size of 5000, far more than the group holds, is
         // the one thing wrong.
         savew::Record sub = savew::VarRecord(savew::IntBody({2}, {1, 2}), GI);
         sub.storedSize = 5000;
         return One(savew::GroupRecord({sub}));
       },
       groupLoad, -1, "", InvalidBox()},
      {"kind 7", [] { savew::Record r = savew::VarRecord(savew::IntBody({3}, {1, 2, 3})); r.kind = 7; return One(r); },
       intLoad, -1, "", InvalidBox()},
      {"status record entry past its body",
       [] {
         // An entry of the status record is two numbers followed by as many bytes as the second
         // one says. Here 999999 bytes are announced and the body ends right after the pair.
         savew::Record r;
         savew::Put32(r.body, 10);
         savew::Put32(r.body, 999999);
         return One(r, 1024);
       },
       "load file=\"h\", slot=1024", -1, "", SAVE_BOX_LOAD_ERROR},
      {"status record claiming a huge stream",
       [] {
         savew::Record r;
         savew::Put32(r.body, 0xfffffff0u);
         savew::Put32(r.body, 4);
         savew::Put32(r.body, 0);
         // Adds empty entries for streams 1 to 499, so the record is complete and the huge length
         // claimed for stream 0 is its only defect.
         for (int k = 1; k < 500; k++) { savew::Put32(r.body, 0); savew::Put32(r.body, 0); }
         return One(r, 1024);
       },
       "load file=\"h\", slot=1024", -1, "", SAVE_BOX_LOAD_ERROR},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load({c.command});
    // The starting values differ from anything the files carry, so a partial load of even one
    // element would be seen below.
    for (int k = 0; k < 3; k++) Var_SetNumber(I, k, 100 + k);
    Var_SetNumber(GI, 0, 7);
    Var_SetString(S, 0, "kept");
    MakeImage("pic", 2, 2, 3);
    ASSERT_TRUE(Save_MakeFolder());
    ASSERT_TRUE(savew::WriteFile(File("h.sd"), c.file()));
    EXPECT_EQ(Run(0), c.result);
    // An empty expectation is a check too: the error text must then be empty. Otherwise the tag
    // may stand anywhere in the text.
    if (c.error.empty()) EXPECT_EQ(Err(), "");
    else EXPECT_NE(Err().find(c.error), std::string::npos) << Err();
    EXPECT_EQ(Box(), c.box);
    // Nothing was half loaded.
    for (int k = 0; k < 3; k++) EXPECT_EQ(Var_GetInt(I, k), 100 + k);
    EXPECT_EQ(Var_GetInt(GI, 0), 7);
    EXPECT_EQ(Str(S, 0), "kept");
    ASSERT_NE(Image("pic"), nullptr);
    // The files that carry an image claim other widths or a bad body, so a width of 2 together
    // with a live object shows that the old image was not removed before the new one was accepted.
    EXPECT_EQ(Image("pic")->width, 2u);
    Obj_Delete(Obj_FindByPath(g_objRoot, "W0/pic", 0));
  }
}

TEST_F(SaveData, MissingFileAndObjectAreReported) {
  Load({"load file=\"none\", slot=1, var=i[0]", "save slot=1, object=\"ghost\"", "load file=\"none\", slot=1, object=\"ghost\", object_index=2"});
  EXPECT_EQ(Run(0), -1);
  // The report names the file in the script's form, "save\none.sd", and not by its real path in
  // the temporary folder.
  EXPECT_NE(Err().find("OPEN load file save\\none.sd"), std::string::npos) << Err();
  EXPECT_EQ(Run(1), -1);
  EXPECT_NE(Err().find("NOOBJ save ghost"), std::string::npos) << Err();
  EXPECT_EQ(Run(2), -1);
  // Here both the file and the object are missing, and the object is what gets reported. The
  // object index is joined to the name with a dot.
  EXPECT_NE(Err().find("NOOBJ load ghost.2"), std::string::npos) << Err();
}

}  // namespace
