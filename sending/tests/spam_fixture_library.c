/* A stand-in for the spam-scoring library in the spam check tests: the score
   is the number after "SCORE:" in the message, and the recipient it was given
   is kept for the test to read. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static char last_recipient[256];

__attribute__((visibility("default"))) int32_t QuozanNotes(const char* message, int32_t size, const char* recipient,
                                                           const char* listB, const char* listA)
{
    (void)listB;
    (void)listA;
    strncpy(last_recipient, recipient ? recipient : "(null)", sizeof last_recipient - 1);
    for (int32_t i = 0; i + 6 <= size; ++i)
        if (memcmp(message + i, "SCORE:", 6) == 0)
            return (int32_t)strtol(message + i + 6, NULL, 10);
    return 0;
}

__attribute__((visibility("default"))) const char* FixtureLastRecipient(void)
{
    return last_recipient;
}
