// Tells its caller whether the pool serves this process: exit code 1 when a small request came
// from the pool, 2 when it came from the heap (the pool is bypassed).
#include "uitoolkit/core/LuMemPool.h"

int wmain()
{
    void* p = mp_alloc(24);
    int code = mp_isPoolBlock(p) ? 1 : 2;
    if (mp_poolDisabled() != (code == 2)) code = 3;
    mp_free(p);
    return code;
}
