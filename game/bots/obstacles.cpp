// Obstacle sets: waypoints that players, projectiles or the outside of the
// world block, grouped by blocker, and the way around a blocked waypoint.
#include "game/bots/bots.h"
#include "engine/physics/physics.h"

// buildobstacles copies these entries into botobstacles at each rebuild.
obstacleset outsideavoid;

// The waypoints lie in one flat list, and each blocker owns a run of count entries. Adding for A,
// A, B gives runs of 2 and 1, with B's starting at index 2. An owner's waypoints must therefore be
// added together, and clearheight is taken from the first call of a run.
void obstacleset::add(int w, const physbody *owner, float clearheight)
{
    if(blockers.empty() || blockers.last().owner != owner) blockers.add({ owner, 0, clearheight });
    blockers.last().count++;
    blockednodes.add(w);
}

bool obstacleset::blockedbyother(int w, const physbody *player) const
{
    int start = 0;
    for(const blocker &b : blockers)
    {
        if(b.owner != player)
            for(int i = start; i < start + b.count && i < blockednodes.length(); i++)
                if(blockednodes[i] == w) return true;
        // Advances past the player's own run too, or later runs would be read from the wrong
        // index.
        start += b.count;
    }
    return false;
}

// Returns n with target untouched when nobody else blocks it. Otherwise the first blocker holding
// n decides.
int remapavoided(const obstacleset &obstacles, physbody *player, int n, vec3 &target, bool retry)
{
    int start = 0;
    for(const blocker &b : obstacles.blockers)
    {
        int first = start;
        start += b.count;
        if(b.owner == player) continue;
        bool holds = false;
        for(int i = first; i < start && i < obstacles.blockednodes.length(); i++)
            if(obstacles.blockednodes[i] == n)
            {
                holds = true;
                break;
            }
        if(!holds) continue;

        float h = b.clearheight;
        // A negative height rules out going over the top. Since position is at eye level, an eye
        // at 100 allows tops below 132.
        if(h >= 0 && h - player->position.z < 32)
        {
            vec3 above(target.x, target.y, h);
            int m = nearestwaypoint(above, 64, true);
            if(validwaypoint(m) && m != n)
            {
                if(!obstacles.blockedbyother(m, player))
                {
                    target = waypoints[m].pos;
                    return m;
                }
            }
            else
            {
                // Could the player stand on top of the blocker?
                vec3 old = player->position;
                // The player is moved only for the collision test and put back straight
                // afterwards.
                player->position = vec3(above.x, above.y, h + player->eyeheight);
                bool free = collisiontest(*player, vec3(0, 0, 1), 0, true);
                player->position = old;
                if(free)
                {
                    target = above;
                    return n;
                }
            }
        }
        // With retry the blocked waypoint itself is accepted.
        return retry ? n : -1;
    }
    return n;
}
