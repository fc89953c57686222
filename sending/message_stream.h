#pragma once
// A read-only device over a builder's message, handed to the SMTP client and
// the spam check without copying the message. It reads the builder's buffer
// in place: the builder must not build, personalise or be freed while the
// stream is in use (the send loop makes one stream per message).
#include <QIODevice>

class TMsgBuilder;

class TMessageStream : public QIODevice {
public:
    TMessageStream() = default;
    explicit TMessageStream(const TMsgBuilder& builder) { AttachBuilder(builder); }
    ~TMessageStream() override;

    // Opens the stream read-only at position 0 over the builder's message.
    void AttachBuilder(const TMsgBuilder& builder);

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const char* FData = nullptr;
    qint64 FSize = 0;
};
