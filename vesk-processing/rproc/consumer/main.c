/* A program outside the project that links the installed library. */
#include <stdio.h>
#include <vesk/rproc.h>

int main(void) {
    ByteBuffer b = rproc_test_byte_vector(3);
    int ok = b.length == 3 && b.data[2] == 2;
    rproc_free_byte_buffer(b);
    puts(ok ? "consumer ok" : "consumer failed");
    return ok ? 0 : 1;
}
