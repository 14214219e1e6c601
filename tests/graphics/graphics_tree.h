// A graphics tree for the tests: the root with its zero-filled record and the
// window group "W0", torn down through the engine's own deletion.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "platform/dialog/plat_dialog.h"

// Gives each test a fresh tree of a root and W0, both 640 x 480, and resets the globals it uses
// before and after. Tests hang objects below W0 with Add and reach their records through Rec. The
// root and its record are allocated by hand while W0 goes through the creation calls, so teardown
// frees the root separately. A derived fixture that overrides SetUp must call this one first,
// because Add needs g_objRoot and W0.
class GraphicsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Obj_BuildPathTable();
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    Err_ResetForTest();
    g_quitRequested = 0;
    g_repaintRequested = 0;
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    g_objRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    auto* rootRec = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
    rootRec->width = rootRec->loadedWidth = 640;
    rootRec->height = rootRec->loadedHeight = 480;
    g_objRoot->payload = rootRec;
    strcpy(g_cgNameBase, "W0");
    w0 = Obj_Create(g_objRoot, "W0", 1, 1);
    w0Rec = Obj_NewCgPayloadChecked(w0);
    ASSERT_NE(w0Rec, nullptr);
    w0Rec->width = w0Rec->loadedWidth = 640;
    w0Rec->height = w0Rec->loadedHeight = 480;
    g_windows[0].root = w0;
  }
  void TearDown() override {
    Cg_SetAllocatorForTest(nullptr);
    g_cgReleaseTexturesHook = nullptr;
    g_cgReleaseEmoteHook = nullptr;
    // Children go while the root still exists; the root's record is freed before its node because
    // the pointer to it is read from the node.
    Obj_DeleteChildren(g_objRoot);
    EXPECT_EQ(g_objRoot->childCount, 0);
    Cg_FreeRecord(static_cast<CgRecord*>(g_objRoot->payload));
    Obj_FreeNode(g_objRoot);
    g_objRoot = nullptr;
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    Err_ResetForTest();
    g_quitRequested = 0;
    g_repaintRequested = 0;
  }

  // A plain object (or group) below W0 with a record of the given geometry;
  // path is relative to W0.
  TreeNode* Add(const std::string& path, bool group, int64_t x, int64_t y, uint32_t w, uint32_t h,
                int64_t z = 1) {
    TreeNode* n = Obj_Create(g_objRoot, ("W0/" + path).c_str(), group ? 1 : 0, z);
    EXPECT_NE(n, nullptr) << path;
    CgRecord* r = Obj_NewCgPayloadChecked(n);
    EXPECT_NE(r, nullptr) << path;
    // EXPECT does not stop the test, so this return keeps the writes below from going through a
    // null record.
    if (!r) return n;
    r->x = x;
    r->y = y;
    r->width = r->loadedWidth = w;
    r->height = r->loadedHeight = h;
    return n;
  }
  static CgRecord* Rec(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }

  TreeNode* w0 = nullptr;
  CgRecord* w0Rec = nullptr;
};
