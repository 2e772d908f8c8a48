// The tables both ends share: message sizes, the server-only list, the wire
// vectors of packint, the modes table with its script predicates, and the
// disconnect reasons.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

// Checks the length lookup twice: against fixed samples first, then against the table itself, so a
// wrong entry and a wrong lookup both show.
TEST(messagesizes, lookup)
{
    // A size counts the ints of a message with its type included, so 39 with size 11 is the type
    // and ten more. A listed size of 0 is distinct from -1, which the lookup gives for a type with
    // no entry, be it a negative one, one past the last or one of varying length.
    static const struct { int type, size; } cases[] =
    {
        { 28, -1 }, { 29, -1 }, { 53, -1 }, { 115, -1 }, { -1, -1 }, { 1000, -1 },
        { 0, 0 }, { 1, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 85, 0 }, { 111, 0 },
        { 2, 1 }, { 6, 2 }, { 17, 14 }, { 37, 0 }, { 39, 11 }, { 40, 16 }, { 47, 17 }, { 82, 10 }, { 110, 0 }, { 112, 2 }, { 113, 3 }, { 114, 3 },
    };
    for(const auto &c : cases) EXPECT_EQ(messagelengthlookup(c.type), c.size) << "type " << c.type;
    // Every listed pair lands where it says, in the numbers 0..113, each
    // type listed once; every message is listed but the three whose length
    // varies.
    std::set<int> listed;
    // The table carries no count: an entry with a negative type ends it, and without that entry
    // this walk would run past the array.
    for(const messagelength *m = messagelengths; m->type >= 0; m++)
    {
        ASSERT_LT(m->type, NUMMESSAGES);
        // insert() reports false in second when the type is already in the set, which is how a
        // repeat is caught.
        EXPECT_TRUE(listed.insert(m->type).second) << "type " << m->type << " listed twice";
        EXPECT_EQ(messagelengthlookup(m->type), m->size);
    }
    const std::set<int> unlisted = { 28, 29, 53 };
    // Each count is 0 or 1, so being unequal means the type is in exactly one of the two sets. For
    // 28 that is 0 against 1; a new message left out of the table gives 0 against 0 and fails.
    for(int t = 0; t < NUMMESSAGES; t++) EXPECT_NE(listed.count(t), unlisted.count(t)) << "type " << t;
}

TEST(messagesizes, serveronlylist)
{
    // A set drops repeats, so its size matches NUMSERVERONLY only if no type is entered twice.
    std::set<int> seen(serveronlymessages, serveronlymessages + NUMSERVERONLY);
    EXPECT_EQ(seen.size(), size_t(NUMSERVERONLY));
    EXPECT_EQ(serveronlymessages[0], msg::serverhello);
    EXPECT_EQ(serveronlymessages[NUMSERVERONLY - 1], msg::editrefused);
    for(int t : { 1, 2, 3, 35, 52, 85, 107, 111, 113, 114 }) EXPECT_TRUE(isserveronlymessage(t)) << t;
    // The refused values include both numbers just outside the message set, -1 and 115, and 112,
    // which lies between server-only types.
    for(int t : { 0, 4, 5, 30, 90, 96, 110, -1, 112, 115 }) EXPECT_FALSE(isserveronlymessage(t)) << t;
    EXPECT_STREQ(messagename(msg::authdemand), "authdemand");
    EXPECT_STREQ(messagename(msg::editcharge), "editcharge");
    EXPECT_STREQ(messagename(msg::editpace), "editpace");
    EXPECT_STREQ(messagename(msg::editrefused), "editrefused");
    EXPECT_EQ(messagename(115), nullptr);
}

TEST(wireencoding, packintvectors)
{
    // Values from -126 to 127 take one byte. 0x80 announces two more bytes and 0x81 four, low byte
    // first: 259 is 0x0103 and goes out as 80 03 01. Since -128 and -127 would look like those two
    // markers as single bytes, they take the three-byte form.
    static const struct { int value; bytes wire; } cases[] =
    {
        { 0, { 0x00 } }, { 127, { 0x7F } }, { -126, { 0x82 } }, { -127, { 0x80, 0x81, 0xFF } },
        { -128, { 0x80, 0x80, 0xFF } }, { 128, { 0x80, 0x80, 0x00 } }, { 200, { 0x80, 0xC8, 0x00 } },
        { 259, { 0x80, 0x03, 0x01 } }, { 32767, { 0x80, 0xFF, 0x7F } }, { 32768, { 0x81, 0x00, 0x80, 0x00, 0x00 } },
        { 70000, { 0x81, 0x70, 0x11, 0x01, 0x00 } }, { -70000, { 0x81, 0x90, 0xEE, 0xFE, 0xFF } },
    };
    for(const auto &c : cases)
    {
        EXPECT_EQ(packer().i(c.value).get(), c.wire) << c.value;
        reader r(c.wire);
        EXPECT_EQ(r.i(), c.value);
        // The right value is not enough: a reader that takes too few or too many bytes would
        // misread whatever follows in a packet.
        EXPECT_TRUE(r.atend() && !r.overread());
    }
}

TEST(modestable, predicates)
{
    static const struct { const char *predicate; int mode, answer; } cases[] =
    {
        { "m_protect", 11, 0 }, { "m_protect", 13, 1 }, { "m_protect", 18, 1 }, { "m_hold", 13, 0 }, { "m_hold", 15, 1 },
        { "m_ctf", 16, 1 }, { "m_ctf", 9, 0 }, { "m_noammo", 9, 1 }, { "m_noammo", 3, 1 }, { "m_noammo", 0, 0 },
        { "m_noitems", 9, 0 }, { "m_noitems", 3, 1 }, { "m_insta", 12, 1 }, { "m_tactics", 9, 1 },
        { "m_efficiency", 17, 1 }, { "m_capture", 10, 1 }, { "m_regencapture", 10, 1 }, { "m_regencapture", 9, 0 },
        { "m_collect", 21, 1 }, { "m_teammode", 2, 1 }, { "m_teammode", 3, 0 }, { "m_teammode", 20, 1 },
        { "m_demo", -1, 1 }, { "m_edit", 1, 1 }, { "m_lobby", 0, 1 }, { "m_lobby", 1, 0 },
        { "m_sp", -3, 1 }, { "m_sp", -2, 1 }, { "m_sp", -1, 0 }, { "m_dmsp", -2, 1 }, { "m_classicsp", -3, 1 },
        { "m_classicsp", -2, 0 },
    };
    for(const auto &c : cases)
    {
        std::string script = std::string(c.predicate) + " " + std::to_string(c.mode);
        EXPECT_EQ(evalint(script.c_str()), c.answer) << script;
    }
    // No mode outside -3..22 has any flag.
    static const char *const all[] =
    {
        "m_noitems", "m_noammo", "m_insta", "m_tactics", "m_efficiency", "m_capture", "m_regencapture", "m_ctf",
        "m_protect", "m_hold", "m_collect", "m_teammode", "m_demo", "m_edit", "m_lobby", "m_sp", "m_dmsp", "m_classicsp"
    };
    // -4 and 23 are the nearest modes outside the table. The extremes of int catch arithmetic done
    // before the range check, as adding 3 to 2147483647 overflows. The lowest int is written as a
    // subtraction because 2147483648 does not fit an int.
    for(const char *p : all)
        for(int mode : { -4, 23, 2147483647, -2147483647 - 1 })
        {
            std::string script = std::string(p) + " " + std::to_string(mode);
            EXPECT_EQ(evalint(script.c_str()), 0) << script;
        }
}

TEST(modestable, rowsandnames)
{
    // The second argument is what comes back for a mode without a row, as 23 shows.
    EXPECT_STREQ(modenameof(-3, "unknown"), "SP");
    EXPECT_STREQ(modenameof(0, "unknown"), "ffa");
    EXPECT_STREQ(modenameof(22, "unknown"), "effic collect");
    EXPECT_STREQ(modenameof(23, "unknown"), "unknown");
    EXPECT_EQ(modedescriptionof(-1), nullptr);
    EXPECT_NE(std::string(modedescriptionof(9)).find("next to them.  \f" "s\f" "1Your team"), std::string::npos);
    EXPECT_EQ(modeflagsof(9), 0x65);
    EXPECT_EQ(modeflagsof(14), 0x30b);
    EXPECT_EQ(modeflagsof(22), 0x80013);
    // No row sets the two unused bits.
    for(int m = -3; m <= 22; m++) EXPECT_EQ(modeflagsof(m) & (0x800 | 0x40000), 0) << m;
    // evalstring hands over a string the caller must free, so each result is released before name
    // takes the next.
    char *name = evalstring("mastermodename 5");
    EXPECT_STREQ(name, "");
    free(name);
    name = evalstring("mastermodename -1");
    EXPECT_STREQ(name, "auth");
    free(name);
    EXPECT_STREQ(mastermodenameof(4, "?"), "password");
}

// The command's effect is read from nextmode, and a refusal from nextmode staying as it was plus
// the newest console line.
TEST(modestable, modecommandinmultiplayer)
{
    evalint("mode 1");
    EXPECT_EQ(nextmode, 1);
    evalint("mode -2");
    EXPECT_EQ(nextmode, -2); // a local game may pick a local-only mode
    // A remote client on this server makes it multiplayer.
    clientslot *remote = addclientslot(SLOT_REMOTE);
    ASSERT_NE(remote, nullptr);
    // Moves nextmode from -2 back to 1, so that the refusals below have a known value to leave
    // alone.
    evalint("mode 1");
    EXPECT_EQ(nextmode, 1);
    evalint("mode -1");
    EXPECT_EQ(nextmode, 1);
    EXPECT_STREQ(getconsoleline(0).text, "mode demo (-1) not supported in multiplayer");
    // A number with no row is refused by the same path, with the fallback name in the message.
    evalint("mode 40");
    EXPECT_STREQ(getconsoleline(0).text, "mode unknown (40) not supported in multiplayer");
    EXPECT_EQ(nextmode, 1);
    // The slot outlives the test unless freed, and later tests in this process would then run as
    // multiplayer.
    freeclientslot(remote);
}

TEST(disconnectreasons, texts)
{
    // The index is the reason's number, so the order matters: 10 is "invalid password". The null
    // entries at 0 and 13 stand for numbers that have no text.
    static const char *const texts[] =
    {
        nullptr, "end of packet", "server is in local mode", "kicked/banned", "message error", "ip is banned",
        "server is in private mode", "server FULL", "connection timed out", "overflow", "invalid password",
        "too many connecting from your address at once, try again", "edits past their pace", nullptr
    };
    for(int i = 0; i < 14; i++)
    {
        if(texts[i]) EXPECT_STREQ(disconnectreasontext(i), texts[i]);
        else EXPECT_EQ(disconnectreasontext(i), nullptr);
    }
    EXPECT_EQ(disconnectreasontext(-1), nullptr);
}
