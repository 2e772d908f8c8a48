// The player's side of authentication and administration: the key list
// and auth.cfg, requests and the answers to challenges, the claim of
// master, and the server's administration, demo and bot messages as the
// client applies them.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "game/protocol/protocolimpl.h"
#include "foundation/crypto.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The bytes are read as a C string, so the vector must end in a zero byte; whatever follows the
// first zero is left out.
std::string text(const bytevector &v) { return reinterpret_cast<const char *>(v.data); }

// Reads the ints of a flushed message back as its fields.
struct fields
{
    std::vector<int> v;
    size_t at = 0;
    explicit fields(std::vector<int> ints) : v(std::move(ints)) {}
    // Past the end this gives -999, a value the tests don't expect, so a message that is too short
    // fails its comparison instead of reading beyond the vector.
    int i() { return at < v.size() ? v[at++] : -999; }
    // A string lies in the message as one int per character, closed by a 0.
    std::string s()
    {
        std::string out;
        while(at < v.size() && v[at]) out += char(v[at++]);
        // Steps over the closing 0. It also counts on when the ints ran out first, so the position
        // can pass the size, which is why i() and done() compare with < and >= and not for
        // equality.
        at++;
        return out;
    }
    bool done() const { return at >= v.size(); }
};

// Each test starts as client 0, named "me", in a running session with one other player: bob,
// number 2, on team good. The key list, the message queue and the console are empty, and the clock
// stands at 5000.
struct authkeys : testing::Test
{
    // Taken when the fixture is constructed, thus before SetUp moves the clock; TearDown puts it
    // back.
    int savedgamemillis = gamemillis;
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        copytext(player1->name, "me", sizeof(player1->name));
        player1->cn = 0;
        player1->playermodel = playermodel;
        // The packet may be null, and a packet that was built belongs to the caller, so it is
        // destroyed here unsent.
        ENetPacket *p = buildmessagepacket();
        if(p) enet_packet_destroy(p);
        clientread(packer().i(msg::playerinfo).i(2).s("bob").s("good").i(0));
        clearauthkeys();
        setintvar("autoauth", 1);
        gamemillis = 5000;
        // Comes last among the steps that may queue messages, so that the first flush in a test
        // holds only what the test itself caused.
        flushedmessages();
        clearconsole();
    }
    void TearDown() override
    {
        clearauthkeys();
        setintvar("autoauth", 1);
        gamemillis = savedgamemillis;
        clearsessionstate(true);
    }
    static std::vector<std::string> lines() { return consolelines(); }
    // Counts the console lines that contain s anywhere; a line that holds it twice still counts
    // once.
    static int count(const char *s)
    {
        std::vector<std::string> l = consolelines();
        return int(std::count_if(l.begin(), l.end(), [&](const std::string &x) { return x.find(s) != std::string::npos; }));
    }
};
}

// The request goes out at 5000, and the window is measured from there: a challenge at 64999 is
// answered, one at 65000 is not.
TEST_F(authkeys, achallengeisansweredwithinaminuteoftherequest)
{
    bytevector priv, pub;
    makekeypair("a fixed secret", priv, pub);
    evalint(("authkey bob " + text(priv) + " dom").c_str());
    // The server's half: it holds only the public key, and makes from it a challenge that the
    // holder of the private key can solve.
    curvepoint *key = parsepublickey(text(pub).c_str());
    ASSERT_NE(key, nullptr);

    // Not asked yet: a challenge is ignored.
    bytevector ch;
    const char seed[] = "seed";
    // The size of seed counts its closing zero, so five bytes go in. The returned value is what
    // the answer is verified against, and it is released at the end together with the key.
    bignum *expected = makechallenge(*key, seed, sizeof(seed), ch);
    ASSERT_NE(expected, nullptr);
    // The key for "dom" is already in the list here, so the silence comes from the missing request
    // and not from a missing key.
    clientread(packer().i(msg::authchallenge).s("dom").i(7).s(text(ch).c_str()));
    EXPECT_TRUE(flushedmessages().empty());

    evalint("auth dom");
    fields req(flushedmessages());
    EXPECT_EQ(req.i(), msg::authrequest);
    EXPECT_EQ(req.s(), "dom");
    EXPECT_EQ(req.s(), "bob");
    EXPECT_TRUE(req.done());

    // The last millisecond of the minute: 59999 after the request.
    gamemillis = 5000 + 59999;
    clientread(packer().i(msg::authchallenge).s("dom").i(7).s(text(ch).c_str()));
    fields ans(flushedmessages());
    EXPECT_EQ(ans.i(), msg::authanswer);
    EXPECT_EQ(ans.s(), "dom");
    // The answer carries the challenge's number back, so that the server can match the two.
    EXPECT_EQ(ans.i(), 7);
    EXPECT_TRUE(verifyanswer(ans.s().c_str(), *expected));

    // Exactly 60000 after the request is already too late, although the key and the challenge are
    // the same as before.
    gamemillis = 5000 + 60000;
    clientread(packer().i(msg::authchallenge).s("dom").i(8).s(text(ch).c_str()));
    EXPECT_TRUE(flushedmessages().empty());
    // Another domain, and a challenge that is no point of the curve: nothing.
    evalint("auth dom");
    // The new request restarts the minute at 65000, so the silence below is due to the domain and
    // the malformed challenge. The request itself is thrown away here, or the later check for an
    // empty queue would find it.
    flushedmessages();
    clientread(packer().i(msg::authchallenge).s("other").i(9).s(text(ch).c_str()));
    clientread(packer().i(msg::authchallenge).s("dom").i(9).s("1234"));
    EXPECT_TRUE(flushedmessages().empty());
    EXPECT_TRUE(lines().empty());
    freeauthanswer(expected);
    freeauthkey(key);
}

// autoauth governs both ways in which a key is offered without the player asking: the answer to a
// server's demand and the fields of the join request.
TEST_F(authkeys, demandsandthejoinrequestfollowautoauth)
{
    evalint("authkey bob 1234 dom");
    setintvar("autoauth", 0);
    // A key for "dom" is held, so only the switched off autoauth keeps this demand unanswered, and
    // it does so without a word on the console.
    clientread(packer().i(msg::authdemand).s("dom"));
    EXPECT_TRUE(flushedmessages().empty());
    EXPECT_TRUE(lines().empty());

    setintvar("autoauth", 1);
    clientread(packer().i(msg::authdemand).s(""));
    clientread(packer().i(msg::authdemand).s("nokey"));
    EXPECT_TRUE(flushedmessages().empty());
    clientread(packer().i(msg::authdemand).s("dom"));
    fields req(flushedmessages());
    EXPECT_EQ(req.i(), msg::authrequest);
    EXPECT_EQ(req.s(), "dom");
    EXPECT_EQ(req.s(), "bob");
    // The comparison is with the whole console, so it also shows that the demands for "" and
    // "nokey" printed nothing.
    EXPECT_EQ(lines(), std::vector<std::string>{ "server requested authkey \"dom\"" });

    // The join request offers the key for the server's domain, and the
    // model the player chose.
    auto joinauth = [](std::string &domain, std::string &name, int &model) {
        uchar buf[512];
        // The request is written into a plain buffer and read back over just the bytes written.
        // The fields come in the order message type, player name, model, a string not looked at
        // here, key domain, key name.
        outpacket p(buf, sizeof(buf));
        buildjoinrequest(p);
        databuffer r(buf, p.length());
        char t[260];
        unpackint(r);
        unpackstring(t, r);
        model = unpackint(r);
        unpackstring(t, r);
        unpackstring(t, r);
        // t is overwritten by every string read, so the domain has to be copied out before the
        // next one.
        domain = t;
        unpackstring(t, r);
        name = t;
    };
    std::string domain, name;
    // Neither the setting nor the player's field has this value, so a 3 below must have been read
    // from the request.
    int model = -5;
    int savedmodel = playermodel;
    setintvar("playermodel", 3);
    // The player's own field now differs from the setting, which shows that the request takes the
    // model from the playermodel variable.
    player1->playermodel = -1;
    copytext(serverauthdomain, "dom", TEXTBUFLEN);
    joinauth(domain, name, model);
    EXPECT_EQ(domain, "dom");
    EXPECT_EQ(name, "bob");
    EXPECT_EQ(model, 3);
    setintvar("autoauth", 0);
    joinauth(domain, name, model);
    EXPECT_EQ(domain, "");
    EXPECT_EQ(name, "");
    // TearDown does not restore this variable, so the test does.
    setintvar("playermodel", savedmodel);
}

// Three keys share the domain "dom". The one whose name equals the player's wins whatever its
// case, "ME" for "me", though it was added second; without such a key the one added first is used.
TEST_F(authkeys, keysnamedliketheplayerwinelsetheolder)
{
    evalint("authkey alice k1 dom");
    evalint("authkey ME k2 dom");
    evalint("authkey zed k3 dom");
    // Sends a request and returns the key name in it, after skipping the message type and the
    // domain.
    auto user = [] {
        evalint("auth dom");
        fields f(flushedmessages());
        f.i();
        f.s();
        return f.s();
    };
    EXPECT_EQ(user(), "ME");
    // An empty key only removes.
    evalint("authkey ME \"\" dom");
    EXPECT_EQ(evalint("hasauthkey ME dom"), 0);
    // With ME removed no name matches, and alice was added before zed.
    EXPECT_EQ(user(), "alice");
    EXPECT_EQ(evalint("hasauthkey alice dom"), 1);
    EXPECT_EQ(evalint("hasauthkey alice other"), 0);
    // With both arguments empty the question is whether there is any key at all: 1 while alice and
    // zed remain, 0 at the end once both are removed.
    EXPECT_EQ(evalint("hasauthkey \"\" \"\""), 1);
    // dauth and sauth need a domain; auth of one without a key sends nothing.
    evalint("dauth \"\"");
    evalint("sauth");
    evalint("auth other");
    EXPECT_TRUE(flushedmessages().empty());
    // sauth takes its domain from here, which is why the same command sent nothing above and sends
    // a request now.
    copytext(serverauthdomain, "dom", TEXTBUFLEN);
    evalint("sauth");
    EXPECT_FALSE(flushedmessages().empty());

    // Kicks name a player other than oneself.
    evalint("dauthkick dom me cheat");
    evalint("dauthkick dom nobody cheat");
    EXPECT_TRUE(flushedmessages().empty());
    // The kick carries the domain, the key's name, the number of the player to be kicked and the
    // reason. Bob is found by name and sent as number 2.
    evalint("sauthkick bob cheat");
    fields k(flushedmessages());
    EXPECT_EQ(k.i(), msg::authkickrequest);
    EXPECT_EQ(k.s(), "dom");
    EXPECT_EQ(k.s(), "alice");
    EXPECT_EQ(k.i(), 2);
    EXPECT_EQ(k.s(), "cheat");
    evalint("authkey alice \"\" dom");
    evalint("authkey zed \"\" dom");
    EXPECT_EQ(evalint("hasauthkey \"\" \"\""), 0);
}

// A claim is sent as the target's client number, a wanted value of 0 or 1, and a password string
// that is a lone 0 when empty.
TEST_F(authkeys, setmasterclaimsgivesupandhashespasswords)
{
    char hash[PASSWORDDIGESTLEN + 1];
    // The digest is made from client number 0 and the session id, as the command must do for
    // player1, whose number SetUp sets to 0.
    ASSERT_TRUE(hashsessionpass(0, sessionid, "12", hash, sizeof(hash)));
    std::vector<int> hashed = { msg::privilegeclaim, 0, 1 };
    for(const char *c = hash; *c; c++) hashed.push_back(*c);
    hashed.push_back(0);
    // A plain 1 claims and a plain 0 gives up, both without a password. Any other text is a
    // password and goes out hashed: "12" is not taken as a number. A name redirects the claim, so
    // bob gives number 2, but a password together with a name, an empty argument or an unknown
    // name sends nothing.
    const struct { const char *cmd; std::vector<int> ints; } cases[] = {
        { "setmaster 1", { msg::privilegeclaim, 0, 1, 0 } },
        { "setmaster 0", { msg::privilegeclaim, 0, 0, 0 } },
        { "setmaster 0 bob", { msg::privilegeclaim, 2, 0, 0 } },
        { "setmaster 12", hashed },
        { "setmaster 12 bob", {} },
        { "setmaster \"\"", {} },
        { "setmaster 1 nobody", {} },
    };
    for(auto &c : cases)
    {
        evalint(c.cmd);
        // Flushing empties the queue, so each case is compared with its own message only.
        EXPECT_EQ(flushedmessages(), c.ints) << c.cmd;
    }
    char *r = evalstring("hashpwd 12");
    EXPECT_STREQ(r, hash);
    // The string from evalstring belongs to the caller.
    free(r);
}

TEST_F(authkeys, savedkeysarereadablebytheowneronly)
{
    // The process number keeps test runs that go on at the same time out of each other's folders.
    fs::path home = fs::temp_directory_path() / ("qmauthkeys" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ASSERT_TRUE(setuserdir(home.string().c_str()));
    fs::path file = home / "auth.cfg";
    {
        std::ofstream old(file);
        old << "old";
    }
    // The old file starts out readable by everyone, so the 0600 checked below must come from
    // saving, not from the mode a new file happens to get.
    chmod(file.c_str(), 0644);

    evalint("saveauthkeys");
    EXPECT_EQ(lines(), std::vector<std::string>{ "saved authkeys to auth.cfg" });
    // Saving an empty key list still replaces the file: the text "old" is gone.
    EXPECT_EQ(fs::file_size(file), 0u);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A name with a blank and an empty domain come back intact only because each field is written
    // in quotes.
    evalint("authkey \"a b\" k1 \"\"");
    evalint("authkey bob k2 dom");
    evalint("saveauthkeys");
    std::ifstream in(file);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "authkey \"a b\" \"k1\" \"\"\nauthkey \"bob\" \"k2\" \"dom\"\n");

    // Read back, the same keys.
    clearauthkeys();
    execauthconfig();
    EXPECT_EQ(evalint("hasauthkey \"a b\" \"\""), 1);
    EXPECT_EQ(evalint("hasauthkey bob dom"), 1);

    // A folder that cannot be written keeps the old file.
    clearconsole();
    // Only the folder loses its write permission, the file stays writable for its owner. The
    // failure therefore shows that saving needs to create something in the folder and does not
    // write over auth.cfg in place.
    chmod(home.c_str(), 0500);
    // A user such as root may write in spite of the mode, and then saving would not fail, so the
    // checks are skipped.
    if(access(home.c_str(), W_OK) != 0)
    {
        evalint("saveauthkeys");
        EXPECT_EQ(count("saved authkeys"), 0);
        EXPECT_EQ(count("failed to open auth.cfg for writing"), 1);
        EXPECT_TRUE(fs::file_size(file) > 0);
    }
    // Without write permission on the folder its file could not be removed.
    chmod(home.c_str(), 0700);
    // Later tests must not go on using the folder that is deleted next.
    homedir[0] = '\0';
    fs::remove_all(home);
}

// The same secret gives the same pair of keys each time, so the test can work out beforehand what
// the command will print.
TEST_F(authkeys, genauthkeykeepstheprivatekeyoutofthelog)
{
    bytevector priv, pub;
    makekeypair("my secret", priv, pub);
    std::string logpath = (fs::temp_directory_path() / ("qmauthlog" + std::to_string(getpid()))).string();
    ASSERT_TRUE(openlogfile(logpath.c_str()));
    evalint("genauthkey \"my secret\"");
    evalint("genauthkey \"\"");
    // Closed before it is read, so that everything logged has reached the file.
    closelogfile();
    std::ifstream in(logpath);
    std::stringstream log;
    log << in.rdbuf();
    fs::remove(logpath);
    // The private key must appear on the console, where the player copies it, but not in the file;
    // the public key appears in both.
    EXPECT_EQ(log.str().find(text(priv)), std::string::npos);
    EXPECT_NE(log.str().find(text(pub)), std::string::npos);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "private key: " + text(priv), "public key: " + text(pub),
                                                   "you must specify a secret password" }));
}

TEST_F(authkeys, administrationdemoandbotmessages)
{
    // The privilege list: the same master mode prints nothing, privileges start over.
    clientmastermode = MM_OPEN;
    // After the master mode come pairs of client number and privilege, ended by -1: here 2 gets 1
    // and 0 gets 3.
    clientread(packer().i(msg::privilegelist).i(MM_OPEN).i(2).i(1).i(0).i(3).i(-1));
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(clientplayer(2)->privilege, 1);
    EXPECT_EQ(player1->privilege, 3);
    // No pairs at all: both players fall back to 0, and the changed mode accounts for the single
    // console line.
    clientread(packer().i(msg::privilegelist).i(MM_PRIVATE).i(-1));
    EXPECT_EQ(clientplayer(2)->privilege, 0);
    EXPECT_EQ(player1->privilege, 0);
    EXPECT_EQ(clientmastermode, MM_PRIVATE);
    EXPECT_EQ(lines().size(), 1u);

    clearconsole();
    // The last field selects the message: -1 changes the team silently, 0 prints "switched" and 1
    // prints "forced".
    clientread(packer().i(msg::teamchange).i(2).s("evil").i(-1));
    EXPECT_STREQ(clientplayer(2)->team, "evil");
    clientread(packer().i(msg::teamchange).i(2).s("good").i(0).i(msg::teamchange).i(2).s("evil").i(1));
    EXPECT_EQ(lines(), (std::vector<std::string>{ "bob switched to team good", "bob forced to team evil" }));
    // A number without a player ends the packet.
    clearconsole();
    // The text message in the same packet would print "after" if reading went on past the unknown
    // number 9.
    clientread(packer().i(msg::teamchange).i(9).s("good").i(0).i(msg::servertext).s("after"));
    EXPECT_TRUE(lines().empty());

    // Spectators: in, and out again as dead.
    clientread(packer().i(msg::spectatechange).i(2).i(1));
    EXPECT_EQ(clientplayer(2)->state, CS_SPECTATOR);
    clientread(packer().i(msg::spectatechange).i(2).i(0));
    EXPECT_EQ(clientplayer(2)->state, CS_DEAD);
    clientplayer(2)->state = CS_ALIVE;
    // The same message for a player who is not a spectator must leave him alive, or a repeated one
    // would kill him.
    clientread(packer().i(msg::spectatechange).i(2).i(0));
    EXPECT_EQ(clientplayer(2)->state, CS_ALIVE);

    // Bot skills are kept within 1..101.
    clearconsole();
    // Needed for the "assigned to" lines counted below.
    evalint("aidebug 1");
    // The fields are number, owner, kind, skill, model, name and team. Skill 0 is raised to 1 here
    // and 200 lowered to 101 in the next message, and the name loses its blank.
    clientread(packer().i(msg::botinfo).i(130).i(0).i(0).i(0).i(1).s("low bot").s("good"));
    clientread(packer().i(msg::botinfo).i(131).i(2).i(0).i(200).i(1).s("high").s("evil"));
    evalint("aidebug 0");
    EXPECT_EQ(clientplayer(130)->botskill, 1);
    EXPECT_STREQ(clientplayer(130)->name, "lowbot");
    // Owner 0 is this client, so it runs bot 130; bot 131 belongs to bob.
    EXPECT_TRUE(clientplayer(130)->botowned);
    EXPECT_EQ(clientplayer(131)->botskill, 101);
    EXPECT_FALSE(clientplayer(131)->botowned);
    EXPECT_EQ(count("assigned to"), 2);

    clearconsole();
    clientread(packer().i(msg::demolist).i(0));
    clientread(packer().i(msg::demolist).i(3).s("first").s("second"));
    EXPECT_EQ(lines(), (std::vector<std::string>{ "no demos available", "1. first", "2. second" }));

    // Playback: a spectator while it runs, the replayed players gone after.
    evalint("demostart = [ startedat = 1 ]; demoend = [ endedat = 1 ]");
    // Playback has to lift the pause, or the demo would stand still from the start.
    setclientpaused(true);
    clientread(packer().i(msg::playbackstate).i(1).i(-1));
    EXPECT_TRUE(demoplayback);
    EXPECT_EQ(player1->state, CS_SPECTATOR);
    EXPECT_FALSE(clientpaused());
    EXPECT_EQ(evalint("startedat"), 1);
    // The end of playback gives the player his number again, 4, and removes the others, bob among
    // them.
    clientread(packer().i(msg::playbackstate).i(0).i(4));
    EXPECT_FALSE(demoplayback);
    EXPECT_EQ(player1->cn, 4);
    EXPECT_EQ(clientplayer(2), nullptr);
    EXPECT_EQ(evalint("endedat"), 1);
    evalint("demostart = []; demoend = []");
}
