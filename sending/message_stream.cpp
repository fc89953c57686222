#include "sending/message_stream.h"

#include "sending/msg_builder.h"

#include <algorithm>
#include <cstring>

TMessageStream::~TMessageStream() {
    if (isOpen()) close();
    FData = nullptr;  // the memory is the builder's
    FSize = 0;
}

void TMessageStream::AttachBuilder(const TMsgBuilder& builder) {
    if (isOpen()) close();
    FData = builder.Data();
    FSize = std::max<qint64>(0, builder.Length());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TMessageStream::readData(char* data, qint64 maxSize) {
    const qint64 at = pos();
    const qint64 n = std::min(maxSize, FSize - at);
    if (n <= 0) return FSize == at ? -1 : 0;
    std::memcpy(data, FData + at, static_cast<std::size_t>(n));
    return n;
}
