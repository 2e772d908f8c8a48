// Arithmetic, comparison, bit, maths and simple string builtins: the script
// language has no operators, so each of these is a small command.
//
// Integer arithmetic never traps: + - * and the shifts wrap as 32-bit two's
// complement (computed on unsigned values, where wrapping is defined), and
// the one quotient that does not fit, the smallest int divided by -1, gives
// the smallest int back (its remainder is 0).
#include "engine/script/script.h"
#include "foundation/random.h"

#include <climits>
#include <cmath>

// The clocks belong to the main loop, which is not linked into every
// program yet; until it is, a missing clock reads 0.
extern int elapsedmillis __attribute__((weak));
extern int gamemillis __attribute__((weak));
static int readelapsedmillis() { return &elapsedmillis ? elapsedmillis : 0; }
static int readgamemillis() { return &gamemillis ? gamemillis : 0; }

static inline int wrapadd(int a, int b) { return int(uint(a) + uint(b)); }
static inline int wrapsub(int a, int b) { return int(uint(a) - uint(b)); }
static inline int wrapmul(int a, int b) { return int(uint(a) * uint(b)); }

int scriptdiv(int a, int b)
{
    if(!b) return 0;
    if(b == -1) return int(0u - uint(a)); // INT_MIN / -1 stays INT_MIN
    return a / b;
}

int scriptmod(int a, int b)
{
    if(!b || b == -1) return 0;
    return a % b;
}

// --- Integer arithmetic and bits --------------------------------------------

DEFCOMMAND("+", "ii", (int *a, int *b), resultint(wrapadd(*a, *b)));
DEFCOMMAND("*", "ii", (int *a, int *b), resultint(wrapmul(*a, *b)));
DEFCOMMAND("-", "ii", (int *a, int *b), resultint(wrapsub(*a, *b)));
DEFCOMMAND("div", "ii", (int *a, int *b), resultint(scriptdiv(*a, *b)));
DEFCOMMAND("mod", "ii", (int *a, int *b), resultint(scriptmod(*a, *b)));
DEFCOMMAND("abs", "i", (int *a), resultint(*a < 0 ? int(0u - uint(*a)) : *a));
DEFCOMMAND("<<", "ii", (int *a, int *b), resultint(int(uint(*a) << (*b & 31))));
// Right shifts of negative values are arithmetic on every compiler we build with.
DEFCOMMAND(">>", "ii", (int *a, int *b), resultint(*a >> (*b & 31)));

DEFCOMMAND("&", "ii", (int *a, int *b), resultint(*a & *b));
DEFCOMMAND("|", "ii", (int *a, int *b), resultint(*a | *b));
DEFCOMMAND("^", "ii", (int *a, int *b), resultint(*a ^ *b));
DEFCOMMAND("~", "i", (int *a), resultint(~*a));
DEFCOMMAND("&~", "ii", (int *a, int *b), resultint(*a & ~*b));
DEFCOMMAND("|~", "ii", (int *a, int *b), resultint(*a | ~*b));
DEFCOMMAND("^~", "ii", (int *a, int *b), resultint(*a ^ ~*b));

// rnd max [min]: min + a random number below max - min; min when the range is empty.
static void rndcmd(int *a, int *b)
{
    const long long range = (long long)*a - *b;
    if(range <= 0) { resultint(*b); return; }
    resultint(int(*b + (long long)(nextrandom() & 0xFFFFFF) % range));
}
SCRIPTCOMMAND("rnd", "ii", rndcmd);

DEFCOMMAND("getmillis", "i", (int *realtime), resultint(*realtime ? readelapsedmillis() : readgamemillis()));

// min and max start from the last value and compare the others from the first on.
static void minintcmd(scriptvalue *args, int numargs)
{
    int v = numargs > 0 ? args[numargs - 1].getint() : 0;
    for(int i = 0; i < numargs - 1; i++) { int x = args[i].getint(); if(x < v) v = x; }
    resultint(v);
}
static void maxintcmd(scriptvalue *args, int numargs)
{
    int v = numargs > 0 ? args[numargs - 1].getint() : 0;
    for(int i = 0; i < numargs - 1; i++) { int x = args[i].getint(); if(x > v) v = x; }
    resultint(v);
}
SCRIPTCOMMAND("min", "V", minintcmd);
SCRIPTCOMMAND("max", "V", maxintcmd);

// --- Comparisons ---------------------------------------------------------------

DEFCOMMAND("=", "ii", (int *a, int *b), resultint(*a == *b ? 1 : 0));
DEFCOMMAND("!=", "ii", (int *a, int *b), resultint(*a != *b ? 1 : 0));
DEFCOMMAND("<", "ii", (int *a, int *b), resultint(*a < *b ? 1 : 0));
DEFCOMMAND(">", "ii", (int *a, int *b), resultint(*a > *b ? 1 : 0));
DEFCOMMAND("<=", "ii", (int *a, int *b), resultint(*a <= *b ? 1 : 0));
DEFCOMMAND(">=", "ii", (int *a, int *b), resultint(*a >= *b ? 1 : 0));

DEFCOMMAND("=f", "ff", (float *a, float *b), resultint(*a == *b ? 1 : 0));
DEFCOMMAND("!=f", "ff", (float *a, float *b), resultint(*a != *b ? 1 : 0));
DEFCOMMAND("<f", "ff", (float *a, float *b), resultint(*a < *b ? 1 : 0));
DEFCOMMAND(">f", "ff", (float *a, float *b), resultint(*a > *b ? 1 : 0));
DEFCOMMAND("<=f", "ff", (float *a, float *b), resultint(*a <= *b ? 1 : 0));
DEFCOMMAND(">=f", "ff", (float *a, float *b), resultint(*a >= *b ? 1 : 0));

// --- Float arithmetic and maths -------------------------------------------------

static const float RADIANSPERDEGREE = 0.017453292f;
static const double DEGREESDIVISOR = 0.01745329238474369;

DEFCOMMAND("+f", "ff", (float *a, float *b), resultfloat(*a + *b));
DEFCOMMAND("*f", "ff", (float *a, float *b), resultfloat(*a * *b));
DEFCOMMAND("-f", "ff", (float *a, float *b), resultfloat(*a - *b));
DEFCOMMAND("divf", "ff", (float *a, float *b), resultfloat(*b ? *a / *b : 0));
DEFCOMMAND("modf", "ff", (float *a, float *b), resultfloat(*b ? float(fmod(double(*a), double(*b))) : 0));
DEFCOMMAND("absf", "f", (float *a), resultfloat(fabsf(*a)));
DEFCOMMAND("sqrt", "f", (float *a), resultfloat(sqrtf(*a)));
DEFCOMMAND("pow", "ff", (float *a, float *b), resultfloat(float(pow(double(*a), double(*b)))));
DEFCOMMAND("exp", "f", (float *a), resultfloat(expf(*a)));
DEFCOMMAND("loge", "f", (float *a), resultfloat(logf(*a)));
DEFCOMMAND("log10", "f", (float *a), resultfloat(log10f(*a)));
DEFCOMMAND("log2", "f", (float *a), resultfloat(float(log(double(*a)) / 0.6931471805599453)));
DEFCOMMAND("sin", "f", (float *a), resultfloat(sinf(*a * RADIANSPERDEGREE)));
DEFCOMMAND("cos", "f", (float *a), resultfloat(cosf(*a * RADIANSPERDEGREE)));
DEFCOMMAND("tan", "f", (float *a), resultfloat(tanf(*a * RADIANSPERDEGREE)));
DEFCOMMAND("asin", "f", (float *a), resultfloat(float(asin(double(*a)) / DEGREESDIVISOR)));
DEFCOMMAND("acos", "f", (float *a), resultfloat(float(acos(double(*a)) / DEGREESDIVISOR)));
DEFCOMMAND("atan", "f", (float *a), resultfloat(float(atan(double(*a)) / DEGREESDIVISOR)));

static void minfloatcmd(scriptvalue *args, int numargs)
{
    float v = numargs > 0 ? args[numargs - 1].getfloat() : 0;
    for(int i = 0; i < numargs - 1; i++) { float x = args[i].getfloat(); if(x < v) v = x; }
    resultfloat(v);
}
static void maxfloatcmd(scriptvalue *args, int numargs)
{
    float v = numargs > 0 ? args[numargs - 1].getfloat() : 0;
    for(int i = 0; i < numargs - 1; i++) { float x = args[i].getfloat(); if(x > v) v = x; }
    resultfloat(v);
}
SCRIPTCOMMAND("minf", "V", minfloatcmd);
SCRIPTCOMMAND("maxf", "V", maxfloatcmd);

// --- Strings and truth ------------------------------------------------------------

DEFCOMMAND("strcmp", "ss", (char *a, char *b), resultint(strcmp(a, b) == 0 ? 1 : 0));
DEFCOMMAND("=s", "ss", (char *a, char *b), resultint(strcmp(a, b) == 0 ? 1 : 0));
DEFCOMMAND("!=s", "ss", (char *a, char *b), resultint(strcmp(a, b) != 0 ? 1 : 0));
DEFCOMMAND("<s", "ss", (char *a, char *b), resultint(strcmp(a, b) < 0 ? 1 : 0));
DEFCOMMAND(">s", "ss", (char *a, char *b), resultint(strcmp(a, b) > 0 ? 1 : 0));
DEFCOMMAND("<=s", "ss", (char *a, char *b), resultint(strcmp(a, b) <= 0 ? 1 : 0));
DEFCOMMAND(">=s", "ss", (char *a, char *b), resultint(strcmp(a, b) >= 0 ? 1 : 0));

static void strstrcmd(char *a, char *b)
{
    const char *found = strstr(a, b);
    resultint(found ? int(found - a) : -1);
}
SCRIPTCOMMAND("strstr", "ss", strstrcmd);
DEFCOMMAND("strlen", "s", (char *a), resultint(int(strlen(a))));

DEFCOMMAND("!", "t", (scriptvalue *a), resultint(truthvalue(*a) ? 0 : 1));

// ? cond a b: the chosen argument's value, moved with its type.
static void choosecmd(scriptvalue *cond, scriptvalue *yes, scriptvalue *no)
{
    resultvalue(truthvalue(*cond) ? *yes : *no);
}
SCRIPTCOMMAND("?", "ttt", choosecmd);
