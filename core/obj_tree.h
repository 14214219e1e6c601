// The four trees of named nodes (graphics objects, script tasks, sound
// objects, menu items): node records, the name hash, the path syntax of
// script names, and creating, finding, ordering and detaching nodes. A node's
// payload belongs to the module of its tree; the tree only keeps the pointer
// and reaches the owner through the table of node kinds.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t OBJ_MAX_CHILDREN = 4096;
constexpr int OBJ_BUCKET_SLOTS = 257;
constexpr size_t OBJ_PATH_SIZE = 256;   // base paths and resolved names
constexpr size_t OBJ_TEMP_PATH_MAX = 255;
constexpr uint32_t OBJ_GROUP_BIT = 0x80000000u;

struct TreeNode {
  TreeNode* firstChild;
  TreeNode* lastChild;
  TreeNode* prev;
  TreeNode* next;
  TreeNode* parent;          // null for a root
  char* name;                // nameLength bytes and a NUL; null for a root
  uint32_t nameLength;
  uint32_t hashWord;         // group flag << 31 | name hash
  uint32_t* dirHashes;       // [4096], sorted ascending
  TreeNode** dirNodes;       // [4096], parallel to dirHashes
  uint16_t* bucketStart;     // [257], by top byte of the hash word
  uint16_t* bucketCount;     // [257]
  int32_t dirCount;
  int32_t childCount;
  int64_t z;
  uint8_t group;
  void* payload;
};

// The four trees, in the order start-up makes them.
enum ObjKind : int { OBJ_KIND_CG = 0, OBJ_KIND_TASK, OBJ_KIND_SOUND, OBJ_KIND_MENU, OBJ_KIND_COUNT };

// What the tree asks of the module that owns a kind of node. A null entry is
// a step that kind does not need.
struct ObjKindOps {
  // Makes the kind's root (Obj_NewRoot) and the nodes every game starts with.
  void (*createRoots)();
  // The screen area a node covers is about to change, or just changed.
  void (*invalidate)(TreeNode* node);
  // Obj_Exchange modes 1 and 2: the payload fields that go with the names.
  void (*exchangePayloads)(TreeNode* a, TreeNode* b, int mode);
};
// One record per kind, indexed by ObjKind. The tree knows no payload: the
// program's composition fills this table from the owning modules' functions,
// so every program that links the tree gets the kinds it was built with.
extern const ObjKindOps* const g_objKinds[OBJ_KIND_COUNT];

extern TreeNode* g_objRoot;
extern TreeNode* g_taskRoot;
extern TreeNode* g_soundRoot;
extern TreeNode* g_menuRoot;
extern char g_cgNameBase[OBJ_PATH_SIZE];
extern char g_taskBasePath[OBJ_PATH_SIZE];
extern char g_soundNameBase[OBJ_PATH_SIZE];
extern char g_menuBasePath[OBJ_PATH_SIZE];
extern uint8_t g_pathSpecialChars[256];

// Marks '.', '/' and ':' in g_pathSpecialChars (start-up's table step).
void Obj_BuildPathTable();

// MurmurHash2, seed 0, full 32 bits (labels and pack entries bucket by its
// top byte); Obj_Hash is the same masked to 31 bits, the name hash of nodes.
uint32_t Obj_MurmurHash2(const void* data, size_t length);
uint32_t Obj_Hash(const void* data, size_t length);

// Creates the node named by the path's last segment under the group that the
// other segments name; the caller attaches the payload. Null after a report.
TreeNode* Obj_Create(TreeNode* root, const char* path, uint8_t group, int64_t z);
// Mode 0 a plain node, 1 a group, any other either kind. Reports nothing.
TreeNode* Obj_FindByPath(TreeNode* root, const char* path, int mode);
TreeNode* Obj_FindChild(TreeNode* parent, const char* segment, size_t length);
// The group holding the path's last segment; a missing group reports 100230.
TreeNode* Obj_FindParent(const char* path, TreeNode* root);
// Full path of a script name in out (outSize bytes): 1 a group, 0 a plain
// node, -1 after an error report (out is then empty).
int32_t Obj_ResolvePath(char* out, size_t outSize, const char* name, const char* base,
                        uint8_t blanksAllowed);

void Obj_InsertSorted(TreeNode* parent, TreeNode* node, int64_t z);
void Obj_Unlink(TreeNode* parent, TreeNode* node);
// False when the directory is missing or full.
bool Obj_DirInsert(TreeNode* parent, TreeNode* node);
void Obj_DirRemove(TreeNode* parent, TreeNode* node);
TreeNode* Obj_Detach(TreeNode* node);
// Frees a detached node's name, directory arrays and the node; the payload
// stays with the tree's owner.
void Obj_FreeNode(TreeNode* node);
int Obj_SetZ(TreeNode* node, int64_t z);
int Obj_SwapZ(TreeNode* a, TreeNode* b);
// Exchanges two graphics objects' names and Z keys; mode 1 also their
// positions, mode 2 positions and display attributes.
int Obj_Exchange(TreeNode* a, TreeNode* b, int mode);
// A root node with a zeroed payload of the given size; null after 100010.
TreeNode* Obj_NewRoot(size_t payloadSize);
// Every kind's createRoots, in kind order.
void Obj_CreateRoots();
