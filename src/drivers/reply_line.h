// A reply line of a serial controller, collected character by character: a
// carriage return ends it and is not kept; more than `most` characters
// before it make it too long.
#pragma once

#include <QByteArray>
#include <QString>

namespace velcarn {

class ReplyLineReader {
  public:
    enum class State { More, Line, TooLong };
    explicit ReplyLineReader(int most) : most_(most) {}
    State Take(char c) {
        if (c == '\r') return State::Line;
        text_ += c;
        return text_.size() > most_ ? State::TooLong : State::More;
    }
    QString Text() const { return QString::fromLatin1(text_); }
    void Reset() { text_.clear(); }

  private:
    int most_;
    QByteArray text_;
};

}  // namespace velcarn
