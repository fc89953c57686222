// The C interface of the spam-scoring library. Every entry point catches every
// exception; nothing crosses this boundary but plain C types.
