// The names of the animations, and matching them against a pattern.
#include "engine/model/model.h"
#include "engine/script/script.h"

// ORDER: the animation numbers of the animation word.
const char *const animnames[NUMANIMS] = {
    "dead", "dying", "idle", "forward", "backward", "left", "right",
    "hold 1", "hold 2", "hold 3", "hold 4", "hold 5", "hold 6", "hold 7",
    "attack 1", "attack 2", "attack 3", "attack 4", "attack 5", "attack 6", "attack 7",
    "pain", "jump", "sink", "swim", "edit", "lag", "taunt", "win", "lose",
    "gun idle", "gun shoot", "vwep idle", "vwep shoot", "shield", "powerup", "mapmodel", "trigger"
};

static bool iswhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether the alternative [pat, end) matches the whole name. A "*" takes at
// least one character and then the rest of the word, giving none back, so a
// star followed by more of the same word never matches.
static bool matchalternative(const char *pat, const char *end, const char *name)
{
    if(pat == end) return false;
    const char *s = name;
    for(const char *p = pat; p < end; p++)
    {
        if(*p == '*')
        {
            if(!*s || iswhite(*s)) return false;
            while(*s && !iswhite(*s)) s++;
        }
        else if(*s != *p) return false;
        else s++;
    }
    return !*s;
}

void matchanims(const char *pattern, growarray<int> &anims)
{
    for(int i = 0; i < NUMANIMS; i++)
    {
        for(const char *alt = pattern;;)
        {
            const char *end = strchr(alt, '|');
            if(!end) end = alt + strlen(alt);
            if(matchalternative(alt, end, animnames[i]))
            {
                anims.add(i);
                break;
            }
            if(!*end) break;
            alt = end + 1;
        }
    }
}

static void findanims(char *pattern)
{
    growarray<int> anims;
    matchanims(pattern, anims);
    bytevector text;
    for(int i = 0; i < anims.length(); i++)
    {
        const char *number = inttext(anims[i]);
        if(i) text.add(' ');
        text.put((const uchar *)number, int(strlen(number)));
    }
    text.add(0);
    resultcopy((const char *)text.data);
}
SCRIPTCOMMAND("findanims", "s", findanims);
