// The other players the server told this client about, by client number.
#include "game/client/client.h"

// Numbers from 128 up belong to bots; the table never grows past this.
enum { MAXCLIENTNUMBER = 256 };
static growarray<dynent *> others;

dynent *clientplayer(int cn)
{
    if(player1 && player1->clientnum >= 0 && player1->clientnum == cn) return player1;
    if(cn < 0 || cn >= others.length()) return nullptr;
    return others[cn];
}

dynent *newclient(int cn)
{
    if(cn < 0 || cn >= MAXCLIENTNUMBER) return nullptr;
    if(player1 && cn == player1->clientnum) return player1;
    while(others.length() <= cn) others.add(nullptr);
    if(!others[cn])
    {
        others[cn] = new dynent;
        others[cn]->clientnum = cn;
    }
    return others[cn];
}

void removeclient(int cn)
{
    if(cn < 0 || cn >= others.length() || !others[cn]) return;
    delete others[cn];
    others[cn] = nullptr;
}

void clearotherplayers()
{
    for(int i = 0; i < others.length(); i++) delete others[i];
    others.shrink(0);
}

// The table is freed at exit so the leak check sees a clean heap.
static struct otherplayersfree { ~otherplayersfree() { clearotherplayers(); } } freeatexit;
