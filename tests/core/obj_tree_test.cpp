/*
 * Tests the object tree: name hash, Z-ordered sibling lists, hash directory, path lookup and
 * resolution, node exchange, and the building of the global roots. Most tests work on a zeroed
 * root that the fixture frees, while the last two let Obj_CreateRoots fill the global roots and
 * take them down piece by piece. Errors are seen through g_quitRequested, which the fixtures clear
 * before a test and which a test must clear itself to go on after an expected error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "display/menu_item.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "media/sound_object.h"
#include "platform/dialog/plat_dialog.h"
#include "script/task_record.h"

namespace {

// Frees a whole tree; graphics payloads are released when asked.
void FreeTree(TreeNode* node, bool cgPayloads) {
  if (!node) return;
  TreeNode* c = node->firstChild;
  while (c) {
    // The sibling link is read first, because the recursive call frees c along with its subtree.
    TreeNode* next = c->next;
    FreeTree(c, cgPayloads);
    c = next;
  }
  if (cgPayloads) Cg_FreeRecord(static_cast<CgRecord*>(node->payload));
  Obj_FreeNode(node);
}

TreeNode* NewRoot() { return static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode))); }

class ObjTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Obj_BuildPathTable();
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    // Errors left by an earlier test would make Reported() true from the start, so both the error
    // state and the quit flag are cleared.
    Err_ResetForTest();
    g_quitRequested = 0;
    root = NewRoot();
  }
  void TearDown() override {
    FreeTree(root, cgPayloads);
    Err_ResetForTest();
    g_quitRequested = 0;
  }
  // An error report shows up as a quit request, and the flag stays set until something clears it.
  bool Reported() const { return g_quitRequested != 0; }

  TreeNode* root = nullptr;
  bool cgPayloads = false;
};

// The sibling list: both walks terminate, agree, and are in ascending Z.
std::vector<TreeNode*> CheckedChildren(const TreeNode* parent) {
  std::vector<TreeNode*> fwd, bwd;
  // The bound lets a cyclic list stop at one entry more than a parent may hold, so the count check
  // below fails instead of the test hanging.
  for (TreeNode* c = parent->firstChild; c && fwd.size() <= OBJ_MAX_CHILDREN; c = c->next) fwd.push_back(c);
  for (TreeNode* c = parent->lastChild; c && bwd.size() <= OBJ_MAX_CHILDREN; c = c->prev) bwd.push_back(c);
  EXPECT_EQ(fwd.size(), size_t(parent->childCount));
  EXPECT_EQ(std::vector<TreeNode*>(bwd.rbegin(), bwd.rend()), fwd);
  for (size_t i = 0; i < fwd.size(); i++) {
    EXPECT_EQ(fwd[i]->parent, parent);
    if (i) {
      EXPECT_LE(fwd[i - 1]->z, fwd[i]->z);
    }
  }
  return fwd;
}

// Reference MurmurHash2 written independently: byte-wise accumulation.
uint32_t ReferenceMurmur(const std::string& s) {
  const uint32_t m = 0x5bd1e995;
  uint32_t h = uint32_t(s.size());
  size_t full = s.size() / 4 * 4;
  for (size_t i = 0; i < full; i += 4) {
    uint32_t k = 0;
    // Going from the highest byte down puts s[i] in the low eight bits, a little-endian word
    // whatever the byte order of the host.
    for (int j = 3; j >= 0; j--) k = (k << 8) | uint8_t(s[i + j]);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = (h * m) ^ k;
  }
  size_t rest = s.size() - full;
  if (rest) {
    // One to three tail bytes go in at bits 0, 8 and 16, taken as unsigned so that bytes from 0x80
    // up do not set the higher bits. The multiply after them is skipped when the length is a
    // multiple of four.
    for (size_t j = rest; j-- > 0;) h ^= uint32_t(uint8_t(s[full + j])) << (8 * j);
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

TEST(ObjHash, KnownVectors) {
  struct Case {
    std::string name;
    // What Obj_Hash returns: the full hash with bit 31 cleared, so 0x92685f5e for "a" becomes
    // 0x12685f5e. Nodes use that bit for their group flag.
    uint32_t masked;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 0x12685f5e},
      {"abc", 0x13577c9b},
      {"W0", 0x2e73b7b7},
      {"SYSTEM", 0x33a82d2a},
      {"bg", 0x313cd8ff},
      {"\x82\xa0", 0x6d3aeacf},  // signed tail bytes would give 0x2f42ceff
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Obj_Hash(c.name.data(), c.name.size()), c.masked) << c.name;
    EXPECT_EQ(ReferenceMurmur(c.name), Obj_MurmurHash2(c.name.data(), c.name.size())) << c.name;
  }
  // The full hash keeps bit 31 (labels and packs bucket by the top byte).
  EXPECT_EQ(Obj_MurmurHash2("a", 1), 0x92685f5eu);
}

TEST(ObjHash, MatchesReferenceOnRandomBytes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; i++) {
    std::string s(rng() % 40, '\0');
    for (auto& ch : s) ch = char(rng());
    ASSERT_EQ(Obj_MurmurHash2(s.data(), s.size()), ReferenceMurmur(s)) << "length " << s.size();
  }
}

TEST_F(ObjTree, ZOrderIsStableAndMovesKeepListsConsistent) {
  TreeNode* a = Obj_Create(root, "a", 0, 5);
  TreeNode* b = Obj_Create(root, "b", 0, 1);
  TreeNode* c = Obj_Create(root, "c", 0, 5);
  EXPECT_EQ(CheckedChildren(root), (std::vector<TreeNode*>{b, a, c}));

  EXPECT_EQ(Obj_SetZ(a, 5), 1);  // equal keys: the moved node goes last
  EXPECT_EQ(CheckedChildren(root), (std::vector<TreeNode*>{b, c, a}));

  TreeNode* d = Obj_Create(root, "d", 0, 9);
  // Before the swap the list is b(1), c(5), a(5), d(9); exchanging the keys 1 and 9 must also move
  // both nodes, giving d, c, a, b.
  EXPECT_EQ(Obj_SwapZ(b, d), 1);
  EXPECT_EQ(b->z, 9);
  EXPECT_EQ(d->z, 1);
  EXPECT_EQ(CheckedChildren(root), (std::vector<TreeNode*>{d, c, a, b}));

  // To the end, to the front and back to the end: stale links must not survive.
  struct Move {
    TreeNode* node;
    int64_t z;
  };
  // INT64_MIN and INT64_MAX are included because a comparison that subtracted the keys would
  // overflow there.
  const Move moves[] = {{d, 100}, {d, -100}, {d, 100}, {c, INT64_MIN}, {c, INT64_MAX}};
  for (const auto& mv : moves) {
    Obj_SetZ(mv.node, mv.z);
    auto list = CheckedChildren(root);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(mv.z > 0 ? list.back() : list.front(), mv.node);
  }
  EXPECT_EQ(Obj_SetZ(root, 1), 0);  // a root has no parent
  EXPECT_EQ(Obj_SwapZ(a, nullptr), 0);
}

TEST_F(ObjTree, PlainAndGroupOfTheSameNameCoexist) {
  TreeNode* plain = Obj_Create(root, "x", 0, 2);
  // The third argument selects the kind: 0 makes a plain node, 1 a group. Both kinds can exist
  // under one name, so neither create fails.
  TreeNode* group = Obj_Create(root, "x", 1, 1);
  ASSERT_TRUE(plain && group);
  EXPECT_EQ(Obj_FindByPath(root, "x", 0), plain);
  EXPECT_EQ(Obj_FindByPath(root, "x", 1), group);
  EXPECT_EQ(Obj_FindByPath(root, "x", 2), group);  // first in Z order
  EXPECT_EQ(Obj_FindChild(root, "x", 1), group);
  EXPECT_EQ(Obj_FindByPath(root, "y", 2), nullptr);

  // Only a group can be entered on the way down a path, so the first x means the group even though
  // a plain x exists.
  TreeNode* inner = Obj_Create(root, "x/x", 0, 0);
  EXPECT_EQ(inner->parent, group);
  EXPECT_EQ(Obj_FindByPath(root, "x/x", 0), inner);
  EXPECT_EQ(Obj_FindParent("x/x", root), group);
  EXPECT_EQ(Obj_FindParent("x", root), root);
  EXPECT_EQ(Obj_FindByPath(root, "nope/x", 0), nullptr);
  EXPECT_FALSE(Reported());  // lookups report nothing
}

TEST_F(ObjTree, MissingInnerGroupIsReportedAndChangesNothing) {
  TreeNode* w0 = Obj_Create(root, "W0", 1, 1);
  ASSERT_FALSE(Reported());
  EXPECT_EQ(Obj_Create(root, "W0/a/b", 0, 0), nullptr);
  EXPECT_TRUE(Reported());
  EXPECT_EQ(w0->childCount, 0);
  // w0 never had a child, so its directory arrays must still be unallocated; the failed create may
  // not leave them behind.
  EXPECT_EQ(w0->dirHashes, nullptr);
  EXPECT_EQ(root->childCount, 1);
  EXPECT_EQ(root->dirCount, 1);
}

TEST_F(ObjTree, MissingInnerGroupReportNamesTheSegment) {
  // An error-message file whose text for 100230 shows its argument.
  std::string file(16, '\0');
  file[8] = 1;
  const uint32_t code = 100230;
  file.append(reinterpret_cast<const char*>(&code), 4);
  file.append("seg=[%s]", 9);
  if (!Err_LoadMessageFile(reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size())))
    GTEST_SKIP() << "error-message files cannot be loaded yet";
  Obj_Create(root, "W0", 1, 1);
  EXPECT_EQ(Obj_Create(root, "W0/a/b", 0, 0), nullptr);
  // The first segment that could not be found is named, not the last one and not the whole path.
  EXPECT_STREQ(g_errorText, "seg=[a]");
}

TEST_F(ObjTree, NullPathIsAnErrorAndOddNamesStayInBounds) {
  EXPECT_EQ(Obj_Create(root, nullptr, 0, 0), nullptr);
  EXPECT_TRUE(Reported());
  g_quitRequested = 0;
  // A lead byte right before the end is one byte of the name.
  TreeNode* n = Obj_Create(root, "a\x82", 0, 0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->nameLength, 2u);
  EXPECT_EQ(Obj_FindByPath(root, "a\x82", 0), n);
  // The empty name is a name.
  TreeNode* e = Obj_Create(root, "", 1, 0);
  // The empty name hashes to 0, which leaves the group bit alone in the hash word.
  EXPECT_EQ(e->hashWord, OBJ_GROUP_BIT);
  // A leading slash makes an empty first segment, so /x means x inside the group with the empty
  // name; that group exists here but has no x yet.
  EXPECT_EQ(Obj_FindByPath(root, "/x", 0), nullptr);
  TreeNode* ex = Obj_Create(root, "/x", 0, 0);
  EXPECT_EQ(ex->parent, e);
  EXPECT_FALSE(Reported());
}

TEST_F(ObjTree, ParentHoldsAtMost4096Children) {
  char name[16];
  for (int i = 0; i < OBJ_MAX_CHILDREN; i++) {
    snprintf(name, sizeof name, "n%d", i);
    ASSERT_NE(Obj_Create(root, name, i & 1, i % 7), nullptr) << i;
  }
  EXPECT_FALSE(Reported());
  EXPECT_EQ(Obj_Create(root, "one-more", 0, 0), nullptr);
  EXPECT_TRUE(Reported());
  EXPECT_EQ(root->childCount, OBJ_MAX_CHILDREN);
  EXPECT_EQ(root->dirCount, OBJ_MAX_CHILDREN);
  EXPECT_EQ(Obj_FindByPath(root, "one-more", 2), nullptr);

  g_quitRequested = 0;
  // Detaching only unlinks the node and returns its old parent, so the caller still has to free
  // it. One freed place is enough for the next create to succeed.
  TreeNode* gone = Obj_FindByPath(root, "n10", 0);
  EXPECT_EQ(Obj_Detach(gone), root);
  Obj_FreeNode(gone);
  EXPECT_NE(Obj_Create(root, "one-more", 0, 0), nullptr);
  EXPECT_FALSE(Reported());
  EXPECT_EQ(Obj_FindByPath(root, "n4095", 1), Obj_FindByPath(root, "n4095", 2));
  EXPECT_EQ(Obj_FindByPath(root, "n4094", 0), Obj_FindByPath(root, "n4094", 2));
}

struct ResolveCase {
  const char* name;
  const char* base;
  // Nonzero lets a name of several segments contain blanks; with 0 such a name is refused.
  uint8_t blanks;
  const char* out;
  // 0 for a path without a trailing slash, 1 when a trailing slash was dropped, -1 on an error.
  int32_t result;
};

TEST_F(ObjTree, ResolvePath) {
  const std::string longName(300, 'n');
  const std::string longGroup = longName + "/";
  const std::string fits(252, 'f');  // "W0/" + 252 bytes = 255
  const std::string fitsWithDot = fits.substr(1) + ".";
  const std::string fitsOut = "W0/" + fits, fitsWithDotOut = "W0/" + fitsWithDot;
  const std::string tooLong = fits + "g", longAbsolute = ":" + longName + ".x";
  // A leading colon drops the base, and .. takes away one segment but stops at the root, so
  // ../../../x from W0/g gives x. Dot segments act only when something follows them: a/../b
  // becomes W0/b, while a/.. stays W0/a/.. as an ordinary name.
  const ResolveCase cases[] = {
      {"bg", "W0", 0, "W0/bg", 0},
      {"bg/", "W0", 0, "W0/bg", 1},
      {"menu/b1", "W0", 0, "W0/menu/b1", 0},
      {":W0/x", "W0", 0, "W0/x", 0},
      {":/S0/bgm", "W0", 0, "S0/bgm", 0},
      {"../x", "W0", 0, "x", 0},
      {"a/../b", "W0", 0, "W0/b", 0},
      {"a b/c", "W0", 0, "", -1},
      {"a b/c", "W0", 1, "W0/a b/c", 0},
      {"a b", "W0", 0, "W0/a b", 0},  // simple names skip the blank test
      {"a//b", "W0", 0, "W0/a//b", 0},
      {"a/..", "W0", 0, "W0/a/..", 0},
      {"a/.", "W0", 0, "W0/a/.", 0},
      {"./a/./b/", "W0", 0, "W0/a/b", 1},
      {".hidden", "W0", 0, "W0/.hidden", 0},
      {"../../../x", "W0/g", 0, "x", 0},
      {"/x", "W0", 0, "W0/x", 0},
      {"x", "", 0, "x", 0},
      {"x/", "", 0, "x", 1},
      {":", "W0", 0, "", 0},
      {"\x82\xa0/", "W0", 0, "W0/\x82\xa0", 1},
      {"\x82", "W0", 0, "W0/\x82", 0},
      {"a.\x82", "W0", 0, "W0/a.\x82", 0},
      {fits.c_str(), "W0", 0, fitsOut.c_str(), 0},
      {fitsWithDot.c_str(), "W0", 0, fitsWithDotOut.c_str(), 0},
      {tooLong.c_str(), "W0", 0, "", -1},
      {longName.c_str(), "W0", 0, "", -1},
      {longGroup.c_str(), "W0", 0, "", -1},
      {longAbsolute.c_str(), "W0", 0, "", -1},
  };
  for (const auto& c : cases) {
    g_quitRequested = 0;
    char out[OBJ_PATH_SIZE];
    // The filler makes sure that the empty string expected on an error was written by the call and
    // was not there before.
    memset(out, 'Z', sizeof out);
    EXPECT_EQ(Obj_ResolvePath(out, sizeof out, c.name, c.base, c.blanks), c.result) << c.name;
    EXPECT_STREQ(out, c.out) << c.name;
    EXPECT_EQ(Reported(), c.result < 0) << c.name;
  }
}

TEST_F(ObjTree, ResolvePathRespectsASmallOutBuffer) {
  const ResolveCase cases[] = {
      {"abcd", "W0", 0, "W0/abcd", 0},
      {"abcde", "W0", 0, "W0/abcde", 0},
      {"abcdef", "W0", 0, "", -1},
      {"a/bcd", "W0", 0, "W0/a/bcd", 0},
      {"a/bcde", "W0", 0, "", -1},
      {"a/../bcdef", "W0", 0, "W0/bcdef", 0},  // only the result must fit
  };
  for (const auto& c : cases) {
    g_quitRequested = 0;
    // Room for eight characters and the NUL: W0/abcde just fits, W0/abcdef does not and leaves the
    // empty string, not a cut one.
    char out[9];
    EXPECT_EQ(Obj_ResolvePath(out, sizeof out, c.name, c.base, c.blanks), c.result) << c.name;
    EXPECT_STREQ(out, c.out) << c.name;
  }
}

TEST_F(ObjTree, ResolvePathMayWriteOverItsOwnInputs) {
  // A base path is rebuilt in place when a script assigns a new one.
  const ResolveCase cases[] = {
      {"bg", "W0", 0, "W0/bg", 0},
      {"g/", "W0", 0, "W0/g", 1},
      {"../x", "W0", 0, "x", 0},
  };
  for (const auto& c : cases) {
    char buf[OBJ_PATH_SIZE];
    strcpy(buf, c.name);
    // Writing W0/ at the start of buf covers the name bg, so the name has to be taken in before
    // the first byte of the result is stored.
    EXPECT_EQ(Obj_ResolvePath(buf, sizeof buf, buf, c.base, 0), c.result) << c.name;
    EXPECT_STREQ(buf, c.out) << "out is name: " << c.name;
    strcpy(buf, c.base);
    EXPECT_EQ(Obj_ResolvePath(buf, sizeof buf, c.name, buf, 0), c.result) << c.name;
    EXPECT_STREQ(buf, c.out) << "out is base: " << c.name;
  }
}

// Creates a node with a 10 by 10 record that hangs on the node as its payload. The position is
// also stored times 100, so x and x100 start in step.
CgRecord* AddCg(TreeNode* root, const char* path, uint8_t group, int64_t z, int64_t x, int64_t y) {
  TreeNode* n = Obj_Create(root, path, group, z);
  CgRecord* rec = Obj_NewCgPayloadChecked(n);
  rec->x = x;
  rec->y = y;
  rec->x100 = x * 100;
  rec->y100 = y * 100;
  rec->width = rec->height = 10;
  return rec;
}

TEST_F(ObjTree, ExchangeSwapsNamesZAndByModeTheAttributes) {
  cgPayloads = true;
  for (int mode = 0; mode <= 2; mode++) {
    SCOPED_TRACE(mode);
    TreeNode* w0 = Obj_Create(root, "W0", 1, 1);
    CgRecord* wrec = Obj_NewCgPayloadChecked(w0);
    wrec->width = 640;
    wrec->height = 480;
    CgRecord* rx = AddCg(root, "W0/x", 0, 1, 10, 20);
    CgRecord* ry = AddCg(root, "W0/y", 0, 2, 300, 400);
    // Only rx gets unusual values, while ry keeps those of a new record, such as opacity 256 and
    // visible 1, so a swap shows on both sides.
    rx->opacity = 100;
    rx->blendMode = 3;
    rx->visible = 0;
    rx->maskLevel = 7;
    TreeNode* nx = Obj_FindByPath(root, "W0/x", 0);
    TreeNode* ny = Obj_FindByPath(root, "W0/y", 0);

    EXPECT_EQ(Obj_Exchange(nx, ny, mode), 0);
    EXPECT_EQ(Obj_FindByPath(root, "W0/x", 0), ny);
    EXPECT_EQ(Obj_FindByPath(root, "W0/y", 0), nx);
    EXPECT_STREQ(nx->name, "y");
    EXPECT_EQ(nx->hashWord, Obj_Hash("y", 1));
    EXPECT_EQ(nx->z, 2);
    EXPECT_EQ(CheckedChildren(w0), (std::vector<TreeNode*>{ny, nx}));
    EXPECT_EQ(nx->payload, rx);  // payloads stay with their nodes
    // Mode 0 swaps just names and Z, mode 1 the position as well, mode 2 also opacity, blend mode,
    // visibility and mask level.
    EXPECT_EQ(rx->x, mode ? 300 : 10);
    EXPECT_EQ(rx->y100, mode ? 40000 : 2000);
    EXPECT_EQ(ry->x, mode ? 10 : 300);
    EXPECT_EQ(rx->opacity, mode == 2 ? 256 : 100);
    EXPECT_EQ(ry->blendMode, mode == 2 ? 3 : 0);
    EXPECT_EQ(ry->visible, mode == 2 ? 0 : 1);
    EXPECT_EQ(ry->maskLevel, mode == 2 ? 7 : 256);
    // Both old areas are redrawn.
    EXPECT_EQ(wrec->hasDirty, 1);
    EXPECT_EQ(wrec->dirtyRect[0], 10);
    EXPECT_EQ(wrec->dirtyRect[1], 20);
    // Edges are inclusive: the union of 10..19 by 20..29 and 300..309 by 400..409 ends at 300 + 10
    // - 1 = 309 and 400 + 10 - 1 = 409.
    EXPECT_EQ(wrec->dirtyRect[2], 309);
    EXPECT_EQ(wrec->dirtyRect[3], 409);

    TreeNode* parent = Obj_Detach(w0);
    ASSERT_EQ(parent, root);
    FreeTree(w0, true);
  }
}

// Random creates, detaches and exchanges under one parent; after each step
// the directory must agree with the child list and with a brute-force search.
TEST_F(ObjTree, DirectoryMatchesBruteForceUnderRandomOperations) {
  std::mt19937 rng(12345);
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) names.push_back("obj" + std::to_string(i));
  names.push_back("");
  names.push_back("\x82\xa0");

  for (int step = 0; step < 1500; step++) {
    unsigned op = rng() % 10;
    auto list = CheckedChildren(root);
    // An empty list forces a create, since the other branches take a random number modulo its
    // size.
    if (op < 5 || list.empty()) {
      const std::string& nm = names[rng() % names.size()];
      ASSERT_NE(Obj_Create(root, nm.c_str(), rng() % 2, int64_t(rng() % 9) - 4), nullptr);
    } else if (op < 8) {
      TreeNode* n = list[rng() % list.size()];
      ASSERT_EQ(Obj_Detach(n), root);
      Obj_FreeNode(n);
    } else if (op < 9) {
      // Both picks may be the same node, so exchanging a node with itself has to leave the tree
      // intact.
      Obj_Exchange(list[rng() % list.size()], list[rng() % list.size()], 0);
    } else {
      Obj_SetZ(list[rng() % list.size()], int64_t(rng() % 9) - 4);
    }

    list = CheckedChildren(root);
    ASSERT_EQ(root->dirCount, root->childCount);
    if (!root->dirHashes) continue;
    // Bucket starts are running sums of the bucket counts: the first is 0, each next one adds a
    // count, and the 257th entry equals the total.
    ASSERT_EQ(root->bucketStart[0], 0);
    for (int b = 0; b < 256; b++)
      ASSERT_EQ(root->bucketStart[b + 1], root->bucketStart[b] + root->bucketCount[b]) << b;
    ASSERT_EQ(root->bucketStart[256], root->dirCount);
    // The set drops duplicates, so its equality with the child list, together with the equal
    // counts above, shows that each child is filed exactly once.
    std::set<TreeNode*> filed;
    for (int i = 0; i < root->dirCount; i++) {
      TreeNode* n = root->dirNodes[i];
      ASSERT_EQ(root->dirHashes[i], n->hashWord);
      ASSERT_EQ(n->hashWord >> 31, n->group);
      if (i) {
        ASSERT_LE(root->dirHashes[i - 1], root->dirHashes[i]);
      }
      // The top byte includes the group bit, so plain nodes fall in buckets 0 to 127 and groups in
      // 128 to 255.
      uint32_t b = n->hashWord >> 24;
      ASSERT_GE(i, root->bucketStart[b]);
      ASSERT_LT(i, root->bucketStart[b] + root->bucketCount[b]);
      filed.insert(n);
    }
    ASSERT_EQ(filed, std::set<TreeNode*>(list.begin(), list.end()));
    for (const auto& nm : names) {
      for (int mode = 0; mode <= 2; mode++) {
        TreeNode* brute = nullptr;
        for (TreeNode* c : list) {
          bool kind = mode == 2 || c->group == mode;
          if (kind && c->nameLength == nm.size() && memcmp(c->name, nm.data(), nm.size()) == 0) {
            brute = c;
            break;
          }
        }
        TreeNode* found = Obj_FindByPath(root, nm.c_str(), mode);
        ASSERT_EQ(found != nullptr, brute != nullptr) << nm << " mode " << mode << " step " << step;
        if (found) {
          // In mode 0, duplicates of a plain name may yield a node other than the first in Z
          // order, so only name and kind are checked.
          EXPECT_STREQ(found->name, nm.c_str());
          if (mode != 0) EXPECT_EQ(found, brute);  // list walks return the first in Z order
          else EXPECT_EQ(found->group, 0);
        }
      }
    }
  }
}

class ObjRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    Obj_BuildPathTable();
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    Err_ResetForTest();
    g_quitRequested = 0;
  }
  void TearDown() override {
    FreeTree(g_objRoot, true);
    for (TreeNode* c = g_taskRoot ? g_taskRoot->firstChild : nullptr; c; c = c->next) {
      Vm_FreeTaskRecord(static_cast<TaskRecord*>(c->payload));
      // Cleared because the shared loop below calls Mem_Free on each child's payload and would
      // otherwise free the task record a second time.
      c->payload = nullptr;
    }
    for (TreeNode* r : {g_taskRoot, g_soundRoot}) {
      for (TreeNode* c = r ? r->firstChild : nullptr; c; c = c->next) Mem_Free(c->payload);
      if (r) Mem_Free(r->payload);
      FreeTree(r, false);
    }
    if (g_menuRoot) {
      for (TreeNode* c = g_menuRoot->firstChild; c; c = c->next)
        Menu_FreeRecord(static_cast<MenuItemRecord*>(c->payload));
      Menu_FreeRecord(static_cast<MenuItemRecord*>(g_menuRoot->payload));
      FreeTree(g_menuRoot, false);
    }
    g_objRoot = g_taskRoot = g_soundRoot = g_menuRoot = nullptr;
    // The window record still points at the freed W0 node through its root field, so it is reset
    // along with the root pointers.
    g_windows[0] = WindowRecord{};
    Err_ResetForTest();
    g_quitRequested = 0;
  }
};

TEST_F(ObjRoots, BuildsTheFourTrees) {
  // Obj_CreateRoots takes the size of the root record, the W0 record and its pixel buffer from
  // here, so it has to be set first.
  g_windows[0].logicalWidth = 640;
  g_windows[0].logicalHeight = 480;
  Obj_CreateRoots();
  EXPECT_FALSE(g_quitRequested);

  auto* rootRec = static_cast<CgRecord*>(g_objRoot->payload);
  EXPECT_EQ(rootRec->width, 640u);
  EXPECT_EQ(rootRec->loadedHeight, 480u);
  EXPECT_STREQ(g_cgNameBase, "W0");
  TreeNode* w0 = Obj_FindByPath(g_objRoot, "W0", 1);
  ASSERT_NE(w0, nullptr);
  EXPECT_EQ(g_windows[0].root, w0);
  EXPECT_EQ(w0->z, 1);
  auto* rec = static_cast<CgRecord*>(w0->payload);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->width, 640u);
  EXPECT_EQ(rec->height, 480u);
  ASSERT_NE(rec->pixels, nullptr);
  // Index 307199 is the last pixel of 640 by 480, so this also shows that the buffer reaches that
  // far.
  EXPECT_EQ(rec->pixels[640 * 480 - 1], 0u);
  EXPECT_EQ(rec->hasDirty, 1);
  EXPECT_EQ(rec->fullRedraw, 1);
  EXPECT_EQ(rec->needsRedraw, 1);
  EXPECT_EQ(rec->rectCountCur, 1u);
  const int64_t whole[4] = {0, 0, 639, 479};
  EXPECT_EQ(0, memcmp(rec->dirtyRect, whole, sizeof whole));

  EXPECT_STREQ(g_taskBasePath, "");
  auto tasks = CheckedChildren(g_taskRoot);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]->group, 1);
  EXPECT_EQ(tasks[0]->nameLength, 0u);
  EXPECT_EQ(tasks[1], Obj_FindByPath(g_taskRoot, "SYSTEM", 0));
  EXPECT_EQ(static_cast<TaskRecord*>(tasks[1]->payload)->isSystem, 1);
  EXPECT_EQ(static_cast<TaskRecord*>(tasks[0]->payload)->isSystem, 0);
  EXPECT_EQ(tasks[1]->z, 100);

  EXPECT_STREQ(g_soundNameBase, "S0");
  TreeNode* s0 = Obj_FindByPath(g_soundRoot, "S0", 1);
  ASSERT_NE(s0, nullptr);
  EXPECT_EQ(static_cast<SoundObject*>(s0->payload)->enabled, 1);

  EXPECT_STREQ(g_menuBasePath, "M0");
  TreeNode* m0 = Obj_FindByPath(g_menuRoot, "M0", 1);
  ASSERT_NE(m0, nullptr);
  EXPECT_EQ(m0->z, 0);
  EXPECT_STREQ(static_cast<MenuItemRecord*>(m0->payload)->caption, "M0");
}

TEST_F(ObjRoots, TooWideWindowShowsTheSizeBoxAndGetsNoBuffer) {
  // 9000 is past the width limit: W0 is still created with its record, but gets no pixel buffer
  // and no dirty area.
  g_windows[0].logicalWidth = 9000;
  g_windows[0].logicalHeight = 10;
  Obj_CreateRoots();
  EXPECT_TRUE(g_quitRequested);
  bool boxShown = false;
  for (const auto& d : Plat_DialogLog()) {
    if (d.kind == 0 && d.caption.empty() &&
        d.text == "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
                  "\x82\xdc\x82\xb7\x81\x42X=9000, Y=10")
      boxShown = true;
  }
  EXPECT_TRUE(boxShown);
  TreeNode* w0 = Obj_FindByPath(g_objRoot, "W0", 1);
  ASSERT_NE(w0, nullptr);
  auto* rec = static_cast<CgRecord*>(w0->payload);
  EXPECT_EQ(rec->pixels, nullptr);
  EXPECT_EQ(rec->hasDirty, 0);
  EXPECT_NE(Obj_FindByPath(g_taskRoot, "SYSTEM", 0), nullptr);  // the other trees still exist
}

}  // namespace
