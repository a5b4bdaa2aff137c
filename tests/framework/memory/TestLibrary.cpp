// A tiny shared library for the loader's tests: exports are hidden unless marked.
#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

ORV_EXPORT int orv_test_add(int a, int b)
{
    return a + b;
}

extern "C" int orv_test_hidden()
{
    return 1;
}
