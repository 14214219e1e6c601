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

// ---- Four more shapes, each beside the same program in Lua 5.4 ------------------
//
// Recursive Fibonacci through calls with parameters; an escape-time fractal
// over float variables; a bubble sort over an integer array with while
// loops and swaps; string building by appending. Each side's result is
// checked against a plain C++ run of the same algorithm after the pairs.

namespace {

// What a shape leaves: a few numbers and a text.
struct ShapeResult {
  std::vector<int64_t> ints;
  std::string text;
  bool operator==(const ShapeResult& o) const { return ints == o.ints && text == o.text; }
};

std::string Describe(const ShapeResult& got, const ShapeResult& want) {
  std::string s = "ints";
  for (int64_t v : got.ints) s += " " + std::to_string(v);
  s += " (want";
  for (int64_t v : want.ints) s += " " + std::to_string(v);
  s += "), text of " + std::to_string(got.text.size()) + " bytes (want " + std::to_string(want.text.size()) + ")";
  if (got.text != want.text) s += ", texts differ";
  return s;
}

struct Shape {
  const char* name;
  std::string (*script)();
  const char* lua;                          // a chunk taking n, returning numbers (and a text last when hasText)
  int luaResults;
  bool hasText;
  int64_t n;
  ShapeResult (*reference)(int64_t n);
  ShapeResult (*engine)();
};

const char SHAPE_HEAD[] = R"(
.error 105000 "DATA[%s]"
.error 900050 "UNKNOWN"
.var n 1004 int = 1
)";

// -- Fibonacci: fib(k, acc) = acc + fib(k); the partial sum travels as a
// parameter because variables are shared by every call level.
std::string FibText() {
  return std::string(SHAPE_HEAD) + R"(
.var r 1000 int = 0
.var t 1001 int = 0
.script 0 "bench.txt"
SYSTEM_START:
  call fib(n, 0) -> r
  wait frames=1
  jump label="SYSTEM_START"

sub fib(k, acc) : int
  if k < 2
    return acc + k
  endif
  call fib(k - 1, acc) -> t
  call fib(k - 2, t) -> t
  return t
endsub
)";
}
const char LUA_FIB[] = R"(
local n = ...
local function fib(k, acc)
  if k < 2 then return acc + k end
  local t = fib(k - 1, acc)
  t = fib(k - 2, t)
  return t
end
return fib(n, 0)
)";
ShapeResult FibReference(int64_t n) {
  int64_t a = 0, b = 1;
  for (int64_t k = 0; k < n; k++) {
    int64_t c = a + b;
    a = b;
    b = c;
  }
  return {{a}, ""};
}
ShapeResult FibEngine() { return {{Var_GetInt(1000, 0)}, ""}; }

// -- Escape-time fractal over a w x h grid, at most 200 steps a point: the
// sum of the steps. Every float operation runs in the same order on the
// three sides, so the sums are equal to the bit.
constexpr int FRACTAL_W = 120, FRACTAL_H = 60, FRACTAL_STEPS = 200;
std::string FractalText() {
  return std::string(SHAPE_HEAD) + R"(
.var count 1000 int = 0
.var px 1001 int = 0
.var py 1002 int = 0
.var it 1003 int = 0
.var w 1005 int = 120
.var h 1006 int = 60
.var steps 1007 int = 200
.var cr 1010 float
.var ci 1011 float
.var zr 1012 float
.var zi 1013 float
.var t 1014 float
.script 0 "bench.txt"
SYSTEM_START:
  count = 0
  py = 0
  while py < h
    px = 0
    while px < w
      cr = px * 3.0 / w - 2.0
      ci = py * 2.0 / h - 1.0
      zr = 0.0
      zi = 0.0
      it = 0
      while float zr * zr + zi * zi < 4.0 && it < steps
        t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        it += 1
      endwhile
      count += it
      px += 1
    endwhile
    py += 1
  endwhile
  wait frames=1
  jump label="SYSTEM_START"
)";
}
const char LUA_FRACTAL[] = R"(
local w, h, steps = 120, 60, 200
local count = 0
local py = 0
while py < h do
  local px = 0
  while px < w do
    local cr = px * 3.0 / w - 2.0
    local ci = py * 2.0 / h - 1.0
    local zr, zi, it = 0.0, 0.0, 0
    while zr * zr + zi * zi < 4.0 and it < steps do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      it = it + 1
    end
    count = count + it
    px = px + 1
  end
  py = py + 1
end
return count
)";
ShapeResult FractalReference(int64_t) {
  int64_t count = 0;
  for (int py = 0; py < FRACTAL_H; py++)
    for (int px = 0; px < FRACTAL_W; px++) {
      volatile double cr = px * 3.0 / FRACTAL_W - 2.0, ci = py * 2.0 / FRACTAL_H - 1.0;
      double zr = 0, zi = 0;
      int it = 0;
      while (zr * zr + zi * zi < 4.0 && it < FRACTAL_STEPS) {
        volatile double t = zr * zr - zi * zi + cr;
        zi = 2.0 * zr * zi + ci;
        zr = t;
        it++;
      }
      count += it;
    }
  return {{count}, ""};
}
ShapeResult FractalEngine() { return {{Var_GetInt(1000, 0)}, ""}; }

// -- Bubble sort of n integers from a linear congruential sequence, with
// the number of swaps.
constexpr int SORT_SIZE = 600;
std::string SortText() {
  return std::string(SHAPE_HEAD) + R"(
.var a 1000 int[600]
.var i 1001 int = 0
.var j 1002 int = 0
.var t 1003 int = 0
.var seed 1005 int = 0
.var swaps 1006 int = 0
.script 0 "bench.txt"
SYSTEM_START:
  seed = 12345
  i = 0
  while i < n
    seed = (seed * 1103515245 + 12345) % 2147483648
    a[i] = seed % 100000
    i += 1
  endwhile
  swaps = 0
  i = n - 1
  while i > 0
    j = 0
    while j < i
      if a[j] > a[j + 1]
        t = a[j]
        a[j] = a[j + 1]
        a[j + 1] = t
        swaps += 1
      endif
      j += 1
    endwhile
    i -= 1
  endwhile
  wait frames=1
  jump label="SYSTEM_START"
)";
}
const char LUA_SORT[] = R"(
local n = ...
local a = {}
local seed = 12345
local i = 0
while i < n do
  seed = (seed * 1103515245 + 12345) % 2147483648
  a[i] = seed % 100000
  i = i + 1
end
local swaps = 0
i = n - 1
while i > 0 do
  local j = 0
  while j < i do
    if a[j] > a[j + 1] then
      local t = a[j]
      a[j] = a[j + 1]
      a[j + 1] = t
      swaps = swaps + 1
    end
    j = j + 1
  end
  i = i - 1
end
return swaps, a[0], a[n // 2], a[n - 1]
)";
ShapeResult SortReference(int64_t n) {
  std::vector<int64_t> a(static_cast<size_t>(n));
  int64_t seed = 12345;
  for (auto& v : a) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    v = seed % 100000;
  }
  int64_t swaps = 0;
  for (int64_t i = n - 1; i > 0; i--)
    for (int64_t j = 0; j < i; j++)
      if (a[j] > a[j + 1]) std::swap(a[j], a[j + 1]), swaps++;
  return {{swaps, a[0], a[n / 2], a[n - 1]}, ""};
}
ShapeResult SortEngine() {
  int64_t n = SORT_SIZE;
  for (int64_t k = 1; k < n; k++)
    if (Var_GetInt(1000, k - 1) > Var_GetInt(1000, k)) return {{-1}, "not sorted"};
  return {{Var_GetInt(1006, 0), Var_GetInt(1000, 0), Var_GetInt(1000, n / 2), Var_GetInt(1000, n - 1)}, ""};
}

// -- String building: n times, a text of 1000 pieces of three bytes is
// built by appending; the last text and the total length.
std::string StringsText() {
  return std::string(SHAPE_HEAD) + R"(
.var i 1001 int = 0
.var total 1002 int = 0
.var s 1003 string
.script 0 "bench.txt"
SYSTEM_START:
  total = 0
  repeat n
    s = ""
    i = 0
    while i < 1000
      s += "ab" + str(i % 10)
      i += 1
    endwhile
    total += 1
  endrepeat
  wait frames=1
  jump label="SYSTEM_START"
)";
}
const char LUA_STRINGS[] = R"(
local n = ...
local s, total = "", 0
for k = 1, n do
  s = ""
  local i = 0
  while i < 1000 do
    s = s .. "ab" .. tostring(i % 10)
    i = i + 1
  end
  total = total + 1
end
return total, s
)";
ShapeResult StringsReference(int64_t n) {
  std::string s;
  for (int i = 0; i < 1000; i++) s += "ab" + std::to_string(i % 10);
  return {{n}, s};
}
ShapeResult StringsEngine() {
  const char* s = Var_ElemGetString(1003, 0);
  return {{Var_GetInt(1002, 0)}, s ? s : ""};
}

const Shape SHAPES[] = {
    {"fib", FibText, LUA_FIB, 1, false, 25, FibReference, FibEngine},
    {"fractal", FractalText, LUA_FRACTAL, 1, false, 1, FractalReference, FractalEngine},
    {"bubble_sort", SortText, LUA_SORT, 4, false, SORT_SIZE, SortReference, SortEngine},
    {"strings", StringsText, LUA_STRINGS, 2, true, 200, StringsReference, StringsEngine},
};

bool LuaShapePass(lua_State* L, int chunk, const Shape& shape, ShapeResult* r) {
  lua_pushvalue(L, chunk);
  lua_pushinteger(L, lua_Integer(shape.n));
  if (lua_pcall(L, 1, shape.luaResults, 0) != LUA_OK) return false;
  r->ints.clear();
  r->text.clear();
  int numbers = shape.luaResults - (shape.hasText ? 1 : 0);
  for (int k = 0; k < numbers; k++) r->ints.push_back(lua_tointeger(L, -shape.luaResults + k));
  if (shape.hasText) {
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    r->text.assign(s ? s : "", len);
  }
  lua_pop(L, shape.luaResults);
  return true;
}

// Arg: the shape's index in SHAPES.
void BM_ShapePairs(benchmark::State& state) {
  const Shape& shape = SHAPES[state.range(0)];
  state.SetLabel(shape.name);
  ScriptGame game;
  if (!game.Start(shape.n, false, shape.script())) {
    state.SkipWithError(game.error.c_str());
    return;
  }
  lua_State* L = LuaLoad(state, shape.lua);
  if (!L) return;
  int chunk = lua_gettop(L);
  ShapeResult lua;
  Interleave(
      state, [&] { return game.Pass(); }, [&] { return LuaShapePass(L, chunk, shape, &lua); });
  lua_close(L);
  ShapeResult want = shape.reference(shape.n), engine = shape.engine();
  if (!(engine == want) || !(lua == want))
    state.SkipWithError(("wrong result: engine " + Describe(engine, want) + "; Lua " + Describe(lua, want)).c_str());
}
BENCHMARK(BM_ShapePairs)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace
