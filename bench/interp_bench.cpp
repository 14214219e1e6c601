// The interpreter's speed on a plain counted loop against the reference
// people know for small embedded scripts: Lua 5.4 (the system's liblua5.4),
// the same loop in the same run. Each pass of the loop adds i * 3 to x,
// compares x % 7 with 3 (counting the hits) and stores x into an integer
// array of 1000 at i % 1000. The comparison is with 3 because x, three
// times a triangular number, is never 1 modulo 7, so a test against 1 would
// never run the counting branch; against 3 it runs on 2 passes in 7. Both
// sides check their final x, hit count and array against a plain C++ run of
// the loop, so the work cannot be thrown away and the two compare like for
// like.
//
// ZT_INTERP_BENCH_N sets the iteration count (default 10,000,000), for
// profiling under callgrind with a smaller one.
#include <benchmark/benchmark.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "platform/time/plat_time.h"
#include "script/command_table.h"
#include "script/tasks.h"
#include "script/var.h"
#include "script/vm.h"
#include "tests/support/script_harness.h"

namespace {

constexpr int64_t DEFAULT_N = 10000000;
constexpr int ARRAY_SIZE = 1000;

enum : uint16_t { VAR_X = 1000, VAR_I = 1001, VAR_A = 1002, VAR_HITS = 1003, VAR_N = 1004 };

int64_t IterationCount() {
  const char* s = getenv("ZT_INTERP_BENCH_N");
  int64_t n = s ? strtoll(s, nullptr, 10) : 0;
  return n > ARRAY_SIZE ? n : DEFAULT_N;
}

// What one run leaves behind: the sum, the number of hits and the array.
struct LoopResult {
  int64_t x = 0;
  int64_t hits = 0;
  int64_t a[ARRAY_SIZE] = {};
  bool operator==(const LoopResult& o) const {
    return x == o.x && hits == o.hits && memcmp(a, o.a, sizeof a) == 0;
  }
};

const LoopResult& Reference(int64_t n) {
  static LoopResult r;
  static int64_t done = -1;
  if (done != n) {
    r = LoopResult{};
    for (int64_t i = 0; i < n; i++) {
      r.x += i * 3;
      if (r.x % 7 == 3) r.hits++;
      r.a[i % ARRAY_SIZE] = r.x;
    }
    done = n;
  }
  return r;
}

std::string Describe(const LoopResult& got, const LoopResult& want) {
  char text[200];
  snprintf(text, sizeof text, "x %lld (want %lld), hits %lld (want %lld), a[0] %lld (want %lld)",
           (long long)got.x, (long long)want.x, (long long)got.hits, (long long)want.hits,
           (long long)got.a[0], (long long)want.a[0]);
  return text;
}

// Marks the benchmark skipped when its last result is not the reference,
// else reports the passes it made.
template <typename Result>
void Finish(benchmark::State& state, const Result& got, const Result& want, int64_t n) {
  if (!(got == want)) {
    state.SkipWithError(("wrong result: " + Describe(got, want)).c_str());
    return;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["iters"] = double(n);
}

// ---- The compiled script ----------------------------------------------------

// Each pass of the SYSTEM task resets the variables, runs the whole loop and
// waits one frame; the next pass jumps back to the start. The loop's two
// updates are written "x = x + i * 3" (as in Lua) or with the assignment's
// own operator, "x += i * 3", which reads the variable once less.
std::string ScriptText(bool compound) {
  std::string text = R"(
.error 105000 "DATA[%s]"
.error 900050 "UNKNOWN"
.var x 1000 int = 0
.var i 1001 int = 0
.var a 1002 int[1000]
.var hits 1003 int = 0
.var n 1004 int = 10000000
.script 0 "bench.txt"
SYSTEM_START:
  let target=x, value=0
  let target=i, value=0
  let target=hits, value=0
  loop_begin count=n, end=@le
)";
  text += compound ? "  let target+=x, value=i*3\n" : "  let target=x, value=x+i*3\n";
  text += R"(  block_begin cond=x%7==3, next=#0, end=@be
  let target=hits, value=hits+1
be:
  block_end
  let target=a[i%1000], value=x
)";
  text += compound ? "  let target+=i, value=1\n" : "  let target=i, value=i+1\n";
  text += R"(le:
  loop_end
  wait frames=1
  jump label="SYSTEM_START"
)";
  return text;
}

// The scheduler's world as start-up builds it: the task tree with the group
// "" and SYSTEM, the compiled set in the current folder.
struct ScriptGame {
  std::unique_ptr<HarnessGameFolder> folder;
  std::string error;

  bool Start(int64_t n, bool compound) { return Start(n, compound, ScriptText(compound)); }
  bool Start(int64_t n, bool compound, const std::string& text) {
    (void)compound;
    Harness_Reset();
    Vm_ResetTasksForTest();
    g_runPass = 0;
    g_rerunRequested = 0;
    g_cfgDebugTools = 0;
    g_running = 1;
    Obj_BuildPathTable();
    Plat_ClockSetManual(true);
    Plat_ClockSet(5000);
    g_taskRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    g_taskRoot->payload = Mem_AllocZero(sizeof(TaskRecord));
    g_taskBasePath[0] = 0;
    Obj_NewTaskPayload(Obj_Create(g_taskRoot, "", 1, 100));
    Obj_NewTaskPayload(Obj_Create(g_taskRoot, "SYSTEM", 0, 100))->isSystem = 1;

    AsmFiles files = Harness_Files(text);
    if (files.empty()) return Fail("the script does not assemble");
    folder = std::make_unique<HarnessGameFolder>();
    if (!folder->Write(files)) return Fail("the game folder cannot be written");
    if (Vm_SystemStart() != 0) return Fail(std::string("start: ") + g_errorText);
    if (Var_SetNumber(VAR_N, 0, n) != 0) return Fail("n cannot be set");
    return true;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  // One pass: the whole loop.
  bool Pass() {
    g_rerunRequested = 0;
    g_runPass++;
    Vm_RunTasks(g_taskRoot);
    if (g_quitRequested || g_errorText[0]) return Fail(std::string("run: ") + g_errorText);
    return true;
  }

  LoopResult Result() const {
    LoopResult r;
    r.x = Var_GetInt(VAR_X, 0);
    r.hits = Var_GetInt(VAR_HITS, 0);
    for (int k = 0; k < ARRAY_SIZE; k++) r.a[k] = Var_GetInt(VAR_A, k);
    return r;
  }

  ~ScriptGame() {
    if (g_taskRoot) {
      while (g_taskRoot->firstChild) Vm_DeleteTaskNode(g_taskRoot->firstChild);
      Vm_FreeDeletedTasks();
      Mem_Free(g_taskRoot->payload);
      Obj_FreeNode(g_taskRoot);
      g_taskRoot = nullptr;
    }
    Vm_ResetTasksForTest();
    Plat_ClockSetManual(false);
    Err_SetLocationHook(nullptr);
    folder.reset();
    Harness_Reset();
  }
};

// Starts the loop of n passes in the form the benchmark's argument names;
// false (the benchmark marked skipped) when it does not start.
bool StartLoop(benchmark::State& state, ScriptGame* game, int64_t n) {
  const bool compound = state.range(0) != 0;
  state.SetLabel(compound ? "x += i * 3" : "x = x + i * 3");
  if (game->Start(n, compound)) return true;
  state.SkipWithError(game->error.c_str());
  return false;
}

void BM_ScriptLoop(benchmark::State& state) {
  const int64_t n = IterationCount();
  ScriptGame game;
  if (!StartLoop(state, &game, n)) return;
  if (Vm_HandlerFor(53) == Vm_UnknownCommand) {
    state.SkipWithError("command 53 has no handler");
    return;
  }
  for (auto _ : state) {
    if (!game.Pass()) {
      state.SkipWithError(game.error.c_str());
      return;
    }
  }
  LoopResult got = game.Result();
  Finish(state, got, Reference(n), n);
}
// Arg: 0 plain assignments as in the Lua loop, 1 the assignment operators.
BENCHMARK(BM_ScriptLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- Calls and strings ------------------------------------------------------------

// The second shape: each pass calls a routine with an integer and a string,
// which returns an integer and a string built from both; the caller adds up
// the integers and keeps the last string. The sum is n * n (the routine
// returns 2a + 1) and the string "k" followed by the last digit of n - 1.
constexpr uint16_t VAR_TOTAL = 1005, VAR_S = 1006, VAR_R = 1007;

std::string CallsText() {
  return R"(
.error 105000 "DATA[%s]"
.error 900050 "UNKNOWN"
.var x 1000 int = 0
.var i 1001 int = 0
.var a 1002 int[1000]
.var hits 1003 int = 0
.var n 1004 int = 10000000
.var total 1005 int = 0
.var s 1006 string
.var r 1007 int = 0
.script 0 "bench.txt"
SYSTEM_START:
  total = 0
  i = 0
  repeat n
    call step(i, "k") -> r, s
    total += r
    i += 1
  endrepeat
  wait frames=1
  jump label="SYSTEM_START"

sub step(v, string t) : int, string
  return v * 2 + 1, t + str(v % 10)
endsub
)";
}

struct CallsResult {
  int64_t total = 0;
  std::string s;
  bool operator==(const CallsResult& o) const { return total == o.total && s == o.s; }
};

CallsResult CallsReference(int64_t n) { return {n * n, "k" + std::to_string((n - 1) % 10)}; }

std::string Describe(const CallsResult& got, const CallsResult& want) {
  return "total " + std::to_string(got.total) + " (want " + std::to_string(want.total) + "), s \"" + got.s +
         "\" (want \"" + want.s + "\")";
}

int64_t CallsCount() { return IterationCount() / 10; }

// What the engine's pass left in the calls shape's variables.
CallsResult EngineCallsResult() {
  const char* s = Var_ElemGetString(VAR_S, 0);
  return {Var_GetInt(VAR_TOTAL, 0), s ? s : ""};
}

void BM_ScriptCalls(benchmark::State& state) {
  const int64_t n = CallsCount();
  ScriptGame game;
  if (!game.Start(n, false, CallsText())) {
    state.SkipWithError(game.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!game.Pass()) {
      state.SkipWithError(game.error.c_str());
      return;
    }
  }
  CallsResult got = EngineCallsResult();
  Finish(state, got, CallsReference(n), n);
}
BENCHMARK(BM_ScriptCalls)->Unit(benchmark::kMillisecond);

// ---- Lua 5.4 ------------------------------------------------------------------

// The same loop as idiomatic Lua: locals, a numeric for, integer arithmetic
// throughout (every operand is an integer, so no value becomes a float).
const char LUA_TEXT[] = R"(
local n, a = ...
local x, hits = 0, 0
for i = 0, n - 1 do
  x = x + i * 3
  if x % 7 == 3 then hits = hits + 1 end
  a[i % 1000] = x
end
return x, hits
)";

// A Lua state with the standard libraries and `text` loaded as a chunk on its
// stack; null (the benchmark marked skipped) when the text does not load.
lua_State* LuaLoad(benchmark::State& state, const char* text) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, text) == LUA_OK) return L;
  state.SkipWithError(lua_tostring(L, -1));
  lua_close(L);
  return nullptr;
}

// The loop's array, filled once so it has its final shape before the first
// run; its stack index.
int LuaNewArray(lua_State* L) {
  lua_createtable(L, ARRAY_SIZE, 1);
  for (int k = 0; k < ARRAY_SIZE; k++) {
    lua_pushinteger(L, 0);
    lua_rawseti(L, -2, k);
  }
  return lua_gettop(L);
}

void LuaReadArray(lua_State* L, int array, LoopResult* r) {
  for (int k = 0; k < ARRAY_SIZE; k++) {
    lua_rawgeti(L, array, k);
    r->a[k] = lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
}

// One run of the loop chunk over n passes; false after an error, whose
// message is left on the stack.
bool LuaLoopPass(lua_State* L, int chunk, int array, int64_t n, LoopResult* r) {
  lua_pushvalue(L, chunk);
  lua_pushinteger(L, lua_Integer(n));
  lua_pushvalue(L, array);
  if (lua_pcall(L, 2, 2, 0) != LUA_OK) return false;
  r->x = lua_tointeger(L, -2);
  r->hits = lua_tointeger(L, -1);
  lua_pop(L, 2);
  return true;
}

void BM_LuaLoop(benchmark::State& state) {
  const int64_t n = IterationCount();
  lua_State* L = LuaLoad(state, LUA_TEXT);
  if (!L) return;
  int chunk = lua_gettop(L);
  int array = LuaNewArray(L);
  LoopResult got;
  for (auto _ : state) {
    if (!LuaLoopPass(L, chunk, array, n, &got)) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_close(L);
      return;
    }
  }
  LuaReadArray(L, array, &got);
  lua_close(L);
  Finish(state, got, Reference(n), n);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

const char LUA_CALLS_TEXT[] = R"(
local n = ...
local function step(v, t)
  return v * 2 + 1, t .. tostring(v % 10)
end
local total, s = 0, ""
for i = 0, n - 1 do
  local r
  r, s = step(i, "k")
  total = total + r
end
return total, s
)";

// One run of the calls chunk over n calls; false after an error, whose
// message is left on the stack.
bool LuaCallsPass(lua_State* L, int chunk, int64_t n, CallsResult* r) {
  lua_pushvalue(L, chunk);
  lua_pushinteger(L, lua_Integer(n));
  if (lua_pcall(L, 1, 2, 0) != LUA_OK) return false;
  r->total = lua_tointeger(L, -2);
  r->s = lua_tostring(L, -1);
  lua_pop(L, 2);
  return true;
}

void BM_LuaCalls(benchmark::State& state) {
  const int64_t n = CallsCount();
  lua_State* L = LuaLoad(state, LUA_CALLS_TEXT);
  if (!L) return;
  int chunk = lua_gettop(L);
  CallsResult got;
  for (auto _ : state) {
    if (!LuaCallsPass(L, chunk, n, &got)) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_close(L);
      return;
    }
  }
  lua_close(L);
  Finish(state, got, CallsReference(n), n);
}
BENCHMARK(BM_LuaCalls)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Interleaved pairs ----------------------------------------------------------

namespace {

// The engine and Lua in turn, the order swapped every round, each pass
// timed: the ratios engine / Lua of the rounds as min, median and max.
// Both sides' results are checked after the last round.
template <typename EnginePass, typename OtherPass>
void Interleave(benchmark::State& state, EnginePass engine, OtherPass lua) {
  std::vector<double> ratio, engineMs, luaMs;
  int round = 0;
  for (auto _ : state) {
    double t[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
      const int which = (round + k) % 2;
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = which == 0 ? engine() : lua();
      t[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!ok) {
        state.SkipWithError(which == 0 ? "the engine's pass failed" : "the Lua pass failed");
        return;
      }
    }
    round++;
    engineMs.push_back(t[0] * 1e3);
    luaMs.push_back(t[1] * 1e3);
    ratio.push_back(t[0] / t[1]);
    state.SetIterationTime(t[0]);
  }
  for (auto* v : {&ratio, &engineMs, &luaMs}) std::sort(v->begin(), v->end());
  const size_t mid = ratio.size() / 2;
  state.counters["engine_ms_med"] = engineMs[mid];
  state.counters["lua_ms_med"] = luaMs[mid];
  state.counters["vs_lua_min"] = ratio.front();
  state.counters["vs_lua_med"] = ratio[mid];
  state.counters["vs_lua_max"] = ratio.back();
}

void BM_LoopPairs(benchmark::State& state) {
  const int64_t n = IterationCount();
  ScriptGame game;
  if (!StartLoop(state, &game, n)) return;
  lua_State* L = LuaLoad(state, LUA_TEXT);
  if (!L) return;
  int chunk = lua_gettop(L);
  int array = LuaNewArray(L);
  LoopResult lua;
  Interleave(
      state, [&] { return game.Pass(); }, [&] { return LuaLoopPass(L, chunk, array, n, &lua); });
  LuaReadArray(L, array, &lua);
  lua_close(L);
  if (!(game.Result() == Reference(n)) || !(lua == Reference(n))) {
    state.SkipWithError(("wrong result: engine " + Describe(game.Result(), Reference(n)) + "; Lua " +
                         Describe(lua, Reference(n)))
                            .c_str());
    return;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_LoopPairs)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_CallsPairs(benchmark::State& state) {
  const int64_t n = CallsCount();
  ScriptGame game;
  if (!game.Start(n, false, CallsText())) {
    state.SkipWithError(game.error.c_str());
    return;
  }
  lua_State* L = LuaLoad(state, LUA_CALLS_TEXT);
  if (!L) return;
  int chunk = lua_gettop(L);
  CallsResult lua;
  Interleave(
      state, [&] { return game.Pass(); }, [&] { return LuaCallsPass(L, chunk, n, &lua); });
  lua_close(L);
  CallsResult engine = EngineCallsResult();
  if (!(engine == CallsReference(n)) || !(lua == CallsReference(n))) {
    state.SkipWithError(("wrong result: engine " + Describe(engine, CallsReference(n)) + "; Lua " +
                         Describe(lua, CallsReference(n)))
                            .c_str());
    return;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_CallsPairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
