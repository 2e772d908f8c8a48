// Script text from anywhere (config files, map scripts, the console, menus):
// compiling it must never fail, whatever it holds. The code is not run: a
// script may legitimately do anything. The quoting helpers that texts from
// outside go through on their way into saved scripts are checked as well.
#include "fuzzhelpers.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Script errors are expected by the thousand: the console log goes nowhere.
    static bool quiet = openlogfile("/dev/null");
    (void)quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str(); // stops at the first NUL, as any text does

    uint *code = compilescript(s);
    FUZZCHECK(code);
    releasecode(code);

    parseint(s);
    parsefloat(s);

    // Quoting then reading back the quoted string gives the text again.
    const char *quoted = quotestring(s);
    FUZZCHECK(quoted[0] == '"');
    const char *end = scanquoted(quoted + 1);
    FUZZCHECK(*end == '"' && !end[1]);
    std::string back(size_t(end - quoted), '\0');
    int len = unescaperange(&back[0], quoted + 1, end);
    FUZZCHECK(size_t(len) == strlen(s) && samebytes(back.data(), s, size_t(len)));

    // Unescaping never writes more than it reads.
    std::string raw(text.size() + 1, '\0');
    FUZZCHECK(size_t(unescaperange(&raw[0], text.data(), text.data() + text.size())) <= text.size());
    return 0;
}
