/* Compiled as C99: the engine's interface must be usable from plain C. */
#include <stdio.h>
#include <string.h>

#include "synthengine.h"

int main(void) {
    se_load_error error;
    se_host_transport transport;
    const char* catalog = se_catalog_json();
    memset(&error, 0, sizeof error);
    memset(&transport, 0, sizeof transport);
    transport.beats_per_bar = 4;
    if (catalog == NULL || catalog[0] != '[' || error.code != 0) {
        fputs("the catalogue is not a JSON array\n", stderr);
        return 1;
    }
    printf("%u bytes of catalogue\n", (unsigned)strlen(catalog));
    return 0;
}
