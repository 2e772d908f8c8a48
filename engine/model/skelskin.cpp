// Weight sets: the order the readers sort them in.
#include "engine/model/skelmodel.h"

bool weightsetorder(const weightset &a, const weightset &b)
{
    for(int k = 0; k < MAXBONEWEIGHTS; k++)
    {
        if(!a.weights[k]) return false;
        if(!b.weights[k]) return true;
    }
    return false;
}
