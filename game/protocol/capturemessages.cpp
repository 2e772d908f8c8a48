// The capture modes' messages from the server: the base list, a base's
// news, the team tallies, ammunition taken at a base and the care of regen
// capture.
#include "game/protocol/protocolimpl.h"
#include "game/client/client.h"
#include "engine/effects/effects.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

namespace
{
// The player a message names: the local one for its own number.
playerent *namedplayer(int cn) { return player1 && cn == player1->cn ? player1 : clientplayer(cn); }

void readbaselist(databuffer &p)
{
    int count = unpackint(p);
    // Both names arrive through the shared messagetext, which the next readmessagetext overwrites,
    // so each is copied out before reading on.
    textbuf owner, enemy;
    for(int i = 0; i < count && !p.overread(); i++)
    {
        int ammotype = unpackint(p);
        readmessagetext(p);
        copytext(owner, messagetext, sizeof(owner));
        readmessagetext(p);
        copytext(enemy, messagetext, sizeof(enemy));
        int converted = unpackint(p), ammo = unpackint(p);
        // Tested after the entry's fields are read, so entries beyond the local base list are
        // still consumed and the buffer stays in step. A truncated entry changes nothing.
        if(p.overread() || i >= capturebases.length()) continue;
        capturebase &b = capturebases[i];
        b.ammotype = ammotype;
        copytext(b.owner, owner, sizeof(b.owner));
        copytext(b.enemy, enemy, sizeof(b.enemy));
        b.converted = converted;
        b.ammo = ammo;
    }
}

void readbasestatus(databuffer &p)
{
    int base = unpackint(p);
    textbuf owner, enemy;
    readmessagetext(p);
    copytext(owner, messagetext, sizeof(owner));
    readmessagetext(p);
    copytext(enemy, messagetext, sizeof(enemy));
    int converted = unpackint(p), ammo = unpackint(p);
    // The fields are read before the mode is checked, so a message that does not apply is still
    // consumed whole and the next one starts at the right place.
    if(p.overread() || !m_capture(currentmode)) return;
    updatebase(base, owner, enemy, converted, ammo);
}

void readbasetally(databuffer &p)
{
    int base = unpackint(p);
    readmessagetext(p);
    textbuf team;
    copytext(team, messagetext, sizeof(team));
    int total = unpackint(p);
    if(p.overread() || !m_capture(currentmode)) return;
    // Stored before the base is checked, so the team's score is updated even when no number can be
    // shown.
    capturescoreof(team).total = total;
    // A total above 9999 is the signal that the team holds all bases, not a score to float over
    // one.
    if(total > 9999)
    {
        consoleprint(CON_GAMEINFO, "%s captured all bases", teammarkedtext(team, team));
        return;
    }
    // The number is drawn only over a base that exists here and that the named team owns in the
    // local list.
    if(base < 0 || base >= capturebases.length() || strcmp(capturebases[base].owner, team)) return;
    vec3 o = capturebases[base].ammospot;
    o.z += 6;
    char text[16];
    formatbuf(text, "%d", total);
    bool ours = m_teammode(currentmode) && player1 && !strcmp(team, player1->team);
    addtextparticle(o, text, PART_TEXT, 2000, ours ? 0x6496FF : 0xFF4B19, 4.0f, -8);
}

void readammorefill(databuffer &p)
{
    int cn = unpackint(p), ammotype = unpackint(p);
    if(p.overread() || !m_capture(currentmode)) return;
    playerent *d = namedplayer(cn);
    if(!d || ammotype < 1 || ammotype > 6) return;
    // Types 1 to 6 map onto six consecutive items from I_SHELLS, so type 3 gives I_SHELLS + 2. The
    // range check above keeps others out.
    int type = I_SHELLS + ammotype - 1;
    addbaseammo(d, type, d == player1);
    const itemstat *is = itemstatof(type);
    if(!is || is->icon < 0) return;
    vec3 o = d->position;
    o.z += d->aboveeye + 4;
    // Splits the icon number into column and row of a sheet four icons wide: icon 6 is column 2,
    // row 1.
    addiconparticle(o, is->icon % 4, is->icon / 4, PART_GREYICON, 2000, 0xFFFFFF, 2.0f, -8);
}

void readbaseheal(databuffer &p)
{
    int cn = unpackint(p), health = unpackint(p), armour = unpackint(p), ammotype = unpackint(p), ammo = unpackint(p);
    if(p.overread() || !m_capture(currentmode)) return;
    playerent *d = namedplayer(cn);
    if(!d) return;
    // These are the server's absolute values, not amounts to add, so applying the same message
    // twice does no harm.
    d->health = health;
    d->armour = armour;
    d->armourkind = 1;
    // Here the type indexes ammo directly, without the item lookup of readammorefill; outside 1 to
    // 6 the ammunition is left alone.
    if(ammotype >= 1 && ammotype <= 6) d->ammo[ammotype] = ammo;
}
} // namespace

// MESSAGE_OK means the type belongs here and its fields were read, even if the reader then ignored
// them. For MESSAGE_UNKNOWN nothing has been taken from the buffer.
int readcapturemessage(int type, messagecontext &ctx)
{
    switch(type)
    {
        case msg::baselist: readbaselist(ctx.p); return MESSAGE_OK;
        case msg::basestatus: readbasestatus(ctx.p); return MESSAGE_OK;
        case msg::basetally: readbasetally(ctx.p); return MESSAGE_OK;
        case msg::ammorefill: readammorefill(ctx.p); return MESSAGE_OK;
        case msg::baseheal: readbaseheal(ctx.p); return MESSAGE_OK;
        default: return MESSAGE_UNKNOWN;
    }
}
