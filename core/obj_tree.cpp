/*
 * Keeps trees of named nodes addressed by paths with '/' between the groups. A parent files its
 * children twice: in a linked list sorted by z and in a directory of arrays sorted by hash word;
 * Obj_Create enters a node in both and Obj_Detach takes it out of both. Lookups follow the group
 * segments through the lists, then seek the last segment in the directory or the list.
 * Obj_ResolvePath turns a name and a base into such a path, and relies on Obj_BuildPathTable
 * having run before it.
 */
#include "core/obj_tree.h"

#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/str.h"

TreeNode* g_objRoot = nullptr;
TreeNode* g_taskRoot = nullptr;
TreeNode* g_soundRoot = nullptr;
TreeNode* g_menuRoot = nullptr;
char g_cgNameBase[OBJ_PATH_SIZE];
char g_taskBasePath[OBJ_PATH_SIZE];
char g_soundNameBase[OBJ_PATH_SIZE];
char g_menuBasePath[OBJ_PATH_SIZE];
uint8_t g_pathSpecialChars[256];

constexpr uint32_t ERR_OUT_OF_MEMORY = 100010;
constexpr uint32_t ERR_MISSING_GROUP = 100230;
constexpr uint32_t ERR_BAD_NAME = 100242;
constexpr uint32_t ERR_NULL_PATH = 900020;

// A name with none of these characters is simply joined to its base by Obj_ResolvePath. While the
// table is still zero every name takes that short way, so "../a" would stay unresolved.
void Obj_BuildPathTable() {
  memset(g_pathSpecialChars, 0, sizeof g_pathSpecialChars);
  g_pathSpecialChars[uint8_t('.')] = 1;
  g_pathSpecialChars[uint8_t('/')] = 1;
  g_pathSpecialChars[uint8_t(':')] = 1;
}

uint32_t Obj_MurmurHash2(const void* data, size_t length) {
  constexpr uint32_t M = 0x5bd1e995;
  constexpr int R = 24;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t h = uint32_t(length);
  while (length >= 4) {
    // Bytes are assembled lowest first, so the hash does not depend on the machine's byte order or
    // on alignment.
    uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    k *= M;
    k ^= k >> R;
    k *= M;
    h *= M;
    h ^= k;
    p += 4;
    length -= 4;
  }
  // The one to three bytes left over are mixed in by falling through to the single multiply. Empty
  // input skips both this and the loop, and hashes to 0.
  switch (length) {
    case 3: h ^= uint32_t(p[2]) << 16; [[fallthrough]];
    case 2: h ^= uint32_t(p[1]) << 8; [[fallthrough]];
    case 1: h ^= uint32_t(p[0]); h *= M;
  }
  h ^= h >> 13;
  h *= M;
  h ^= h >> 15;
  return h;
}

uint32_t Obj_Hash(const void* data, size_t length) {
  // Bit 31 is kept free for the group flag: 0x9a000001 becomes 0x1a000001.
  return Obj_MurmurHash2(data, length) & 0x7fffffffu;
}

// A lead byte right before the NUL counts as one byte, so no walker steps
// over the terminator.
static size_t CharLen(const char* p) {
  return (Str_IsLead(uint8_t(p[0])) && p[1] != 0) ? 2 : 1;
}

static void ReportMissingGroup(const char* segment, size_t length) {
  char text[OBJ_PATH_SIZE];
  // The segment points into a longer path and has no NUL of its own, so it is copied, cut at a
  // character boundary when too long.
  size_t n = Str_CharBoundary(segment, length < sizeof text ? length : sizeof text - 1);
  memcpy(text, segment, n);
  text[n] = 0;
  Err_ReportAtLineFmt(ERR_MISSING_GROUP, 1, text);
}

// Follows the segments that end in '/' down from root; *last gets the final
// segment. Null when a group is missing (reported only when asked).
static TreeNode* WalkGroups(TreeNode* root, const char* path, bool report, const char** last) {
  TreeNode* cur = root;
  const char* seg = path;
  const char* p = path;
  // For "a/b/c" this enters a, then b, and leaves seg at "c". A path without '/' stays at root,
  // and one ending in '/' leaves an empty last segment.
  while (*p) {
    if (*p == '/') {
      TreeNode* child = Obj_FindChild(cur, seg, size_t(p - seg));
      if (!child) {
        if (report) ReportMissingGroup(seg, size_t(p - seg));
        return nullptr;
      }
      cur = child;
      seg = ++p;
      continue;
    }
    p += CharLen(p);
  }
  *last = seg;
  return cur;
}

TreeNode* Obj_FindChild(TreeNode* parent, const char* segment, size_t length) {
  if (!parent || !segment) return nullptr;
  // With the group bit set in the wanted word, a plain node of the same name cannot match. Length
  // and bytes are compared too, since different names may share a hash.
  uint32_t want = Obj_Hash(segment, length) | OBJ_GROUP_BIT;
  for (TreeNode* c = parent->firstChild; c; c = c->next) {
    if (c->hashWord == want && c->nameLength == length && memcmp(c->name, segment, length) == 0)
      return c;
  }
  return nullptr;
}

TreeNode* Obj_FindParent(const char* path, TreeNode* root) {
  if (!path || !root) return nullptr;
  const char* last;
  // The last segment is not looked up, so it need not exist yet.
  return WalkGroups(root, path, true, &last);
}

static bool NameEquals(const TreeNode* n, const char* s, size_t len) {
  return n->nameLength == len && memcmp(n->name, s, len) == 0;
}

// Positions [lo, hi) of the directory that can hold hash words with this top
// byte (starting one early, as filing does).
static void BucketRange(const TreeNode* parent, uint32_t key, int32_t* lo, int32_t* hi) {
  // The top byte includes the group bit, so groups and plain nodes never share a bucket.
  uint32_t b = key >> 24;
  if (parent->dirCount <= 0) {
    *lo = *hi = 0;
    return;
  }
  // With start 5 and count 3 the range is [4, 8). The extra entry in front belongs to a lower
  // bucket, so its hash word is smaller and neither a search nor an insertion stops at it.
  int32_t l = parent->bucketStart[b];
  int32_t h = l + parent->bucketCount[b];
  if (l > 0) l--;
  if (h > parent->dirCount) h = parent->dirCount;
  *lo = l;
  *hi = h;
}

TreeNode* Obj_FindByPath(TreeNode* root, const char* path, int mode) {
  if (!root || !path) return nullptr;
  const char* seg;
  TreeNode* parent = WalkGroups(root, path, false, &seg);
  if (!parent) return nullptr;
  size_t len = strlen(seg);
  uint32_t hash = Obj_Hash(seg, len);
  // Mode 0 finds plain nodes only, because the hash is compared without a group bit. Among equal
  // names the directory yields the one filed last, as Obj_DirInsert puts a new entry before its
  // equals.
  if (mode == 0) {
    if (parent->dirCount < 1 || !parent->dirHashes) return nullptr;
    int32_t lo, hi;
    BucketRange(parent, hash, &lo, &hi);
    for (int32_t i = lo; i < hi; i++) {
      if (parent->dirHashes[i] == hash && NameEquals(parent->dirNodes[i], seg, len))
        return parent->dirNodes[i];
    }
    return nullptr;
  }
  // Mode 1 accepts groups only, any other nonzero mode both kinds. The list is in z order, so the
  // lowest z wins among equal names.
  for (TreeNode* c = parent->firstChild; c; c = c->next) {
    bool match = mode == 1 ? c->hashWord == (hash | OBJ_GROUP_BIT)
                           : (c->hashWord & ~OBJ_GROUP_BIT) == hash;
    if (match && NameEquals(c, seg, len)) return c;
  }
  return nullptr;
}

static bool AllocDirectory(TreeNode* parent) {
  parent->dirHashes = static_cast<uint32_t*>(Mem_AllocZero(OBJ_MAX_CHILDREN * sizeof(uint32_t)));
  parent->dirNodes = static_cast<TreeNode**>(Mem_AllocZero(OBJ_MAX_CHILDREN * sizeof(TreeNode*)));
  parent->bucketStart = static_cast<uint16_t*>(Mem_AllocZero(OBJ_BUCKET_SLOTS * sizeof(uint16_t)));
  parent->bucketCount = static_cast<uint16_t*>(Mem_AllocZero(OBJ_BUCKET_SLOTS * sizeof(uint16_t)));
  parent->dirCount = 0;
  // All four arrays exist or none does: other code tests dirHashes alone to learn whether there is
  // a directory.
  if (parent->dirHashes && parent->dirNodes && parent->bucketStart && parent->bucketCount) return true;
  Mem_Free(parent->dirHashes);
  Mem_Free(parent->dirNodes);
  Mem_Free(parent->bucketStart);
  Mem_Free(parent->bucketCount);
  parent->dirHashes = nullptr;
  parent->dirNodes = nullptr;
  parent->bucketStart = parent->bucketCount = nullptr;
  return false;
}

TreeNode* Obj_Create(TreeNode* root, const char* path, uint8_t group, int64_t z) {
  if (!path) {
    Err_Report(ERR_NULL_PATH, 1);
    return nullptr;
  }
  if (!root) return nullptr;
  const char* seg;
  // The groups on the way must exist already; they are not created here. A name already used under
  // the parent is not refused.
  TreeNode* parent = WalkGroups(root, path, true, &seg);
  if (!parent) return nullptr;
  // The directory arrays have fixed room; a full parent is refused before
  // anything changes.
  if (parent->childCount >= OBJ_MAX_CHILDREN || parent->dirCount >= OBJ_MAX_CHILDREN) {
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return nullptr;
  }
  size_t len = strlen(seg);
  TreeNode* node = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
  char* name = static_cast<char*>(Mem_AllocZero(len + 1));
  if (!node || !name) {
    Mem_Free(node);
    Mem_Free(name);
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return nullptr;
  }
  // The terminating NUL comes from the zero-filled block, which is one byte longer than the name.
  memcpy(name, seg, len);
  node->name = name;
  node->nameLength = uint32_t(len);
  node->group = group ? 1 : 0;
  node->hashWord = (uint32_t(node->group) << 31) | Obj_Hash(seg, len);
  node->z = z;
  // The directory is allocated with the first child, so a childless node costs no arrays. The new
  // node is not linked yet, so freeing it is enough to undo the creation.
  if (!parent->dirHashes && !AllocDirectory(parent)) {
    Obj_FreeNode(node);
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return nullptr;
  }
  // The result can be ignored: the directory exists by now and its room was checked above.
  Obj_DirInsert(parent, node);
  Obj_InsertSorted(parent, node, z);
  return node;
}

void Obj_InsertSorted(TreeNode* parent, TreeNode* node, int64_t z) {
  node->parent = parent;
  node->z = z;
  // Every link of the node is written: an unlinked node keeps stale ones.
  if (!parent->firstChild) {
    parent->firstChild = parent->lastChild = node;
    node->prev = node->next = nullptr;
  } else {
    // The search stops at the first larger z, so a node goes behind its equals: 5 added to 1, 5, 9
    // lands between the old 5 and 9.
    TreeNode* s = parent->firstChild;
    while (s && s->z <= z) s = s->next;
    if (s) {
      node->next = s;
      node->prev = s->prev;
      if (s->prev) s->prev->next = node;
      else parent->firstChild = node;
      s->prev = node;
    } else {
      node->prev = parent->lastChild;
      node->next = nullptr;
      parent->lastChild->next = node;
      parent->lastChild = node;
    }
  }
  parent->childCount++;
}

// The node must be in this parent's list, since the count drops unconditionally. Its own links and
// parent pointer stay as they were.
void Obj_Unlink(TreeNode* parent, TreeNode* node) {
  if (parent->firstChild == node) parent->firstChild = node->next;
  if (parent->lastChild == node) parent->lastChild = node->prev;
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  parent->childCount--;
}

bool Obj_DirInsert(TreeNode* parent, TreeNode* node) {
  if (!parent->dirHashes || parent->dirCount >= OBJ_MAX_CHILDREN) return false;
  uint32_t key = node->hashWord;
  uint32_t b = key >> 24;
  int32_t lo, hi;
  BucketRange(parent, key, &lo, &hi);
  // If no entry in the range is at least as large as the key, the node goes at the end of its
  // bucket.
  int32_t pos = hi;
  for (int32_t i = lo; i < hi; i++) {
    if (key <= parent->dirHashes[i]) {
      pos = i;
      break;
    }
  }
  // bucketStart holds the number of entries in all lower buckets, so one more entry here moves
  // each later bucket up by one.
  for (uint32_t k = b + 1; k < OBJ_BUCKET_SLOTS; k++) parent->bucketStart[k]++;
  parent->bucketCount[b]++;
  int32_t tail = parent->dirCount - pos;
  memmove(parent->dirHashes + pos + 1, parent->dirHashes + pos, size_t(tail) * sizeof(uint32_t));
  memmove(parent->dirNodes + pos + 1, parent->dirNodes + pos, size_t(tail) * sizeof(TreeNode*));
  parent->dirHashes[pos] = key;
  parent->dirNodes[pos] = node;
  parent->dirCount++;
  return true;
}

void Obj_DirRemove(TreeNode* parent, TreeNode* node) {
  if (!parent || !parent->dirHashes || parent->dirCount <= 0) return;
  uint32_t key = node->hashWord;
  uint32_t b = key >> 24;
  int32_t lo, hi;
  BucketRange(parent, key, &lo, &hi);
  int32_t at = -1;
  for (int32_t i = lo; i < hi; i++) {
    // The pointer is compared as well, because nodes of the same name and kind share a hash word.
    // The word must still be the one the node was filed under, or the wrong bucket is searched.
    if (parent->dirHashes[i] == key && parent->dirNodes[i] == node) {
      at = i;
      break;
    }
  }
  if (at < 0) return;
  for (uint32_t k = b + 1; k < OBJ_BUCKET_SLOTS; k++) parent->bucketStart[k]--;
  parent->bucketCount[b]--;
  int32_t tail = parent->dirCount - at - 1;
  memmove(parent->dirHashes + at, parent->dirHashes + at + 1, size_t(tail) * sizeof(uint32_t));
  memmove(parent->dirNodes + at, parent->dirNodes + at + 1, size_t(tail) * sizeof(TreeNode*));
  parent->dirCount--;
  parent->dirHashes[parent->dirCount] = 0;
  parent->dirNodes[parent->dirCount] = nullptr;
}

// The subtree stays attached to the node, and the node keeps its parent pointer; only its sibling
// links are cleared.
TreeNode* Obj_Detach(TreeNode* node) {
  if (!node || !node->parent) return nullptr;
  TreeNode* parent = node->parent;
  Obj_DirRemove(parent, node);
  Obj_Unlink(parent, node);
  node->prev = node->next = nullptr;
  return parent;
}

// Frees the node's own memory only. Children and payload are not touched, and the node is not
// taken out of its parent.
void Obj_FreeNode(TreeNode* node) {
  if (!node) return;
  Mem_Free(node->name);
  Mem_Free(node->dirHashes);
  Mem_Free(node->dirNodes);
  Mem_Free(node->bucketStart);
  Mem_Free(node->bucketCount);
  Mem_Free(node);
}

int Obj_SetZ(TreeNode* node, int64_t z) {
  if (!node || !node->parent) return 0;
  // Only the list is reordered, as the directory does not depend on z. Setting the same z again
  // still moves the node behind its equals.
  Obj_Unlink(node->parent, node);
  Obj_InsertSorted(node->parent, node, z);
  return 1;
}

int Obj_SwapZ(TreeNode* a, TreeNode* b) {
  if (!a || !b) return 0;
  // Both values are read first, since the first Obj_SetZ overwrites a->z.
  int64_t za = a->z, zb = b->z;
  Obj_SetZ(a, zb);
  Obj_SetZ(b, za);
  return 1;
}

template <typename T>
static void Swap(T& a, T& b) {
  T t = a;
  a = b;
  b = t;
}

int Obj_Exchange(TreeNode* a, TreeNode* b, int mode) {
  if (!a || !b || a == b) return 0;
  const ObjKindOps* cg = g_objKinds[OBJ_KIND_CG];
  if (cg->invalidate) {
    cg->invalidate(a);
    cg->invalidate(b);
  }
  Obj_SwapZ(a, b);
  // Re-file under the new names; each node keeps its own kind, so a group
  // stays reachable as a group.
  Obj_DirRemove(a->parent, a);
  // Both nodes leave their directories before the hash words change, because removal finds them by
  // the old word.
  Obj_DirRemove(b->parent, b);
  Swap(a->name, b->name);
  Swap(a->nameLength, b->nameLength);
  uint32_t ha = a->hashWord & ~OBJ_GROUP_BIT, hb = b->hashWord & ~OBJ_GROUP_BIT;
  // Only the lower 31 bits trade places: group 0x9a000001 and plain 0x1b000002 become 0x9b000002
  // and 0x1a000001.
  a->hashWord = (a->hashWord & OBJ_GROUP_BIT) | hb;
  b->hashWord = (b->hashWord & OBJ_GROUP_BIT) | ha;
  if (a->parent) Obj_DirInsert(a->parent, a);
  if (b->parent) Obj_DirInsert(b->parent, b);
  // Other modes exchange just name and z. Children stay with their node in every mode.
  if ((mode == 1 || mode == 2) && a->payload && b->payload && cg->exchangePayloads)
    cg->exchangePayloads(a, b, mode);
  return 0;
}

// The name is rejected with the offending (shortened) path as its argument.
static int32_t ReportBadName(char* out, const char* base, const char* name) {
  char text[OBJ_PATH_SIZE];
  Str_Copy(text, sizeof text, base);
  if (base[0]) Str_Append(text, sizeof text, "/");
  Str_Append(text, sizeof text, name);
  // Cleared only after the text is built, as out may be the buffer of base or name.
  out[0] = 0;
  Err_ReportAtLineFmt(ERR_BAD_NAME, 1, text);
  return -1;
}

// Returns 0 for a resolved path, 1 when a trailing '/' was removed, and -1 with out emptied on an
// error, unless out itself is unusable. With base "a/b", "x" gives "a/b/x", "../c" gives "a/c" and
// ":c" gives "c".
int32_t Obj_ResolvePath(char* out, size_t outSize, const char* name, const char* base,
                        uint8_t blanksAllowed) {
  if (!out || outSize == 0) return -1;
  // out is written only after both inputs were read: callers may pass the
  // same buffer as name or base.
  if (!name) {
    out[0] = 0;
    Err_Report(ERR_NULL_PATH, 1);
    return -1;
  }
  if (!base) base = "";
  bool special = false;
  // Stepping by whole characters keeps the second byte of a double-byte character from being
  // looked up in the table.
  for (const char* p = name; *p; p += CharLen(p)) {
    if (g_pathSpecialChars[uint8_t(*p)]) {
      special = true;
      break;
    }
  }
  size_t baseLen = strlen(base), nameLen = strlen(name);
  if (!special) {
    // need leaves out the NUL, hence the test with >=: "a/b" and "x" need 5 and fit only from
    // outSize 6 on.
    size_t need = baseLen ? baseLen + 1 + nameLen : nameLen;
    if (need >= outSize) return ReportBadName(out, base, name);
    // The name moves first, so out may be name's or base's buffer.
    size_t o = baseLen ? baseLen + 1 : 0;
    memmove(out + o, name, nameLen + 1);
    if (baseLen) {
      memmove(out, base, baseLen);
      out[baseLen] = '/';
    }
    return 0;
  }

  // The joined path is built apart from out, which may overlap the inputs and is rewritten segment
  // by segment below.
  char temp[OBJ_TEMP_PATH_MAX + 1];
  size_t tl = 0;
  // A leading ':' drops the base, and one '/' after it is skipped, so ":x" and ":/x" mean the
  // same.
  if (name[0] == ':') {
    const char* rest = name + 1;
    if (*rest == '/') rest++;
    tl = strlen(rest);
    if (tl > OBJ_TEMP_PATH_MAX) return ReportBadName(out, "", name);
    memcpy(temp, rest, tl);
  } else {
    // A leading '/' does not drop the base: "/c" under "a/b" gives "a/b/c", just as "c" does.
    const char* rest = name[0] == '/' ? name + 1 : name;
    size_t rl = strlen(rest);
    tl = baseLen ? baseLen + 1 + rl : rl;
    if (tl > OBJ_TEMP_PATH_MAX) return ReportBadName(out, base, name);
    size_t o = 0;
    if (baseLen) {
      memcpy(temp, base, baseLen);
      temp[baseLen] = '/';
      o = baseLen + 1;
    }
    memcpy(temp + o, rest, rl);
  }
  temp[tl] = 0;
  // Reached by ":" and ":/", or by "/" with an empty base: the empty path stands for the root.
  if (tl == 0) {
    out[0] = 0;
    return 0;
  }

  size_t o = 0;
  const char* p = temp;
  while (*p) {
    // A segment takes one '/' with it, so this copies only leading and repeated ones; "a//b" keeps
    // both. The bound leaves room for the NUL.
    while (*p == '/') {
      if (o + 1 >= outSize) return ReportBadName(out, "", temp);
      out[o++] = '/';
      p++;
    }
    if (!*p) break;
    const char* s = p;
    bool blank = false;
    while (*p && *p != '/') {
      if (*p == ' ') blank = true;
      p += CharLen(p);
    }
    // The slash counts as part of the segment, which is why the tests below compare with "../" and
    // "./".
    if (*p == '/') p++;
    size_t sl = size_t(p - s);
    if (blank && !blanksAllowed) {
      out[0] = 0;
      Err_ReportAtLineFmt(ERR_BAD_NAME, 1, temp);
      return -1;
    }
    if (sl == 3 && memcmp(s, "../", 3) == 0) {
      // Drop the last segment written; at the top this leaves out empty and
      // the rest continues from the root.
      if (o && out[o - 1] == '/') o--;
      while (o && out[o - 1] != '/') o--;
      continue;
    }
    if (sl == 2 && memcmp(s, "./", 2) == 0) continue;
    if (o + sl >= outSize) return ReportBadName(out, "", temp);
    memcpy(out + o, s, sl);
    o += sl;
  }
  out[o] = 0;
  // "../" under "a/b" leaves "a/", which is returned as "a" with 1.
  if (o > 0 && out[o - 1] == '/') {
    out[o - 1] = 0;
    return 1;
  }
  return 0;
}

TreeNode* Obj_NewRoot(size_t payloadSize) {
  TreeNode* node = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
  // A payload size of 0 still yields a block, so null here means failure. The root has no name or
  // parent and is filed nowhere; keeping the pointer is up to the caller.
  void* payload = Mem_AllocZero(payloadSize);
  if (!node || !payload) {
    Mem_Free(node);
    Mem_Free(payload);
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return nullptr;
  }
  node->payload = payload;
  return node;
}

void Obj_CreateRoots() {
  // Kinds without the hook are skipped, but each table entry itself must be non-null.
  for (const ObjKindOps* kind : g_objKinds)
    if (kind->createRoots) kind->createRoots();
}
