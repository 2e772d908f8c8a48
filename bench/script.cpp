// The script language against Lua 5.4 on the same small programs, in the
// same run: a counted loop, recursive calls, building and sorting a list of
// words, and growing a string. Both sides compile their program once and run
// it per iteration; the ratios (ours / Lua) of their processor times are
// printed at the end.
#include "engine/script/script.h"

#include "benchmain.h"
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct program
{
    const char *name;
    const char *setup;   // run once before timing (ours only: defines aliases)
    const char *script;  // our program
    const char *lua;     // the same in Lua
    int expect;          // what both return, as a check
};

const program programs[] = {
    {"sumloop", "",
     "s = 0; loop i 1000000 [s = (+ $s $i)]; result $s",
     "local s = 0 for i = 0, 999999 do s = s + i end return s",
     // the sum wraps in 32 bits on our side; Lua's is 64-bit
     int(uint(499999500000LL & 0xFFFFFFFF))},
    {"recursion", "benchfib = [if (< $arg1 2) [result $arg1] [+ (benchfib (- $arg1 1)) (benchfib (- $arg1 2))]]",
     "benchfib 20",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(20)",
     6765},
    {"sortwords", "",
     "w = (loopconcat i 10000 [concatword w (mod (* $i 7919) 10007)]); "
     "s = (sortlist $w a b [<s $a $b]); listlen $s",
     "local t = {} for i = 0, 9999 do t[#t + 1] = 'w' .. ((i * 7919) % 10007) end "
     "table.sort(t, function(a, b) return a < b end) local s = table.concat(t, ' ') return #t",
     10000},
    {"concat", "",
     "s = \"\"; loop i 10000 [s = (concatword $s ab)]; strlen $s",
     "local s = '' for i = 0, 9999 do s = s .. 'ab' end return #s",
     20000},
};

void runours(benchmark::State &state, const program &p)
{
    evalint(p.setup);
    uint *code = compilescript(p.script);
    int got = 0;
    for(auto _ : state) got = runcodeint(code + 1);
    releasecode(code);
    if(got != p.expect) state.SkipWithError("wrong result");
}

void runlua(benchmark::State &state, const program &p)
{
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    if(luaL_loadstring(L, p.lua) != LUA_OK) { state.SkipWithError("lua compile error"); lua_close(L); return; }
    long long got = 0;
    for(auto _ : state)
    {
        lua_pushvalue(L, -1);
        if(lua_pcall(L, 0, 1, 0) != LUA_OK) { state.SkipWithError(lua_tostring(L, -1)); break; }
        got = lua_tointeger(L, -1);
        lua_pop(L, 1);
    }
    lua_close(L);
    if(int(uint(got & 0xFFFFFFFF)) != p.expect) state.SkipWithError("wrong lua result");
}

} // namespace

int main(int argc, char **argv)
{
    for(const program &p : programs)
    {
        benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), runours, p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), runlua, p)->Unit(benchmark::kMillisecond);
    }
    ratioreporter reporter;
    runbenchmarks(argc, argv, &reporter);
    printf("\nratio ours/lua of processor times (lower is better):\n");
    for(const program &p : programs)
    {
        double ours = reporter.find(std::string("ours/") + p.name), lua = reporter.find(std::string("lua/") + p.name);
        if(ours <= 0 || lua <= 0) { printf("  %-10s n/a\n", p.name); continue; }
        printf("  %-10s %.2fx\n", p.name, ours / lua);
    }
    return 0;
}
