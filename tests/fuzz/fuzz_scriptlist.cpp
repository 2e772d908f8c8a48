// Script lists come from anywhere a text does (map and server texts, saved
// settings, menus): the element parser and the helpers over it must agree
// with each other on any text, and a text that passes as block text must
// read back unchanged from between square brackets.
#include "fuzzhelpers.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Script errors are expected by the thousand: the console log goes nowhere.
    static bool quiet = openlogfile("/dev/null");
    (void)quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str(), *textend = s + strlen(s);

    // Every step moves on and stays inside the text; the content lies inside the written form.
    std::vector<std::string> contents;
    const char *p = s, *start, *end, *qstart, *qend;
    while(parselistelement(p, &start, &end, &qstart, &qend))
    {
        FUZZCHECK(s <= qstart && qstart <= start && start <= end && end <= qend && qend <= p && p <= textend);
        FUZZCHECK(p > qstart);
        contents.push_back(std::string(start, end));
    }
    int count = int(contents.size());
    FUZZCHECK(listlength(s) == count);

    growarray<char *> split;
    splitlist(s, split);
    FUZZCHECK(split.length() == count);
    for(int i = 0; i < count; i++) FUZZCHECK(contents[size_t(i)] == split[i]);
    for(char *e : split) free(e);
    growarray<char *> some;
    splitlist(s, some, count / 2);
    FUZZCHECK(some.length() == count / 2);
    for(char *e : some) free(e);

    for(int i = 0; i < count && i < 64; i++)
    {
        char *item = listitemat(s, i);
        FUZZCHECK(contents[size_t(i)] == item);
        free(item);
        const std::string &c = contents[size_t(i)];
        int at = listindexof(s, c.data(), int(c.size()));
        FUZZCHECK(at >= 0 && at <= i && contents[size_t(at)] == c);
    }
    char *past = listitemat(s, count);
    FUZZCHECK(!past[0]);
    free(past);

    // Block text reads back whole from between brackets.
    if(validblocktext(s))
    {
        std::string block = "[" + std::string(s) + "]";
        const char *b = block.c_str();
        FUZZCHECK(parselistelement(b, &start, &end));
        FUZZCHECK(std::string(start, end) == s);
        FUZZCHECK(!*b);
    }
    scanword(s);
    return 0;
}
