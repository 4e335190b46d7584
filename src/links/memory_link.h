// Two links joined back to back in memory: what one writes, the other reads.
// Protocol code and the waits are tested over it without a transport; closing
// one end is seen by the other as a dropped connection, as a peer hanging up
// would be.
#pragma once

#include <memory>
#include <utility>

#include "links/link.h"

namespace velcarn {

class MemoryLink final : public Link {
    Q_OBJECT
  public:
    // Both ends, already joined; neither is open until Open().
    static std::pair<std::unique_ptr<MemoryLink>, std::unique_ptr<MemoryLink>> Pair();
    ~MemoryLink() override;

    [[nodiscard]] bool Open() override;
    qint64 BytesWaiting() const override { return inbox_.size() - start_; }
    LinkState State() const override { return open_ ? LinkState::Open : LinkState::Closed; }

  protected:
    void Shut() override;
    [[nodiscard]] bool WriteBytes(QByteArrayView bytes) override;
    QByteArray ReadBytes(qint64 most) override;
    QByteArray TakeAllBytes() override;

  private:
    MemoryLink() = default;
    void Receive(QByteArrayView bytes);
    void PeerClosed();

    MemoryLink* peer_ = nullptr;
    QByteArray inbox_;
    qsizetype start_ = 0;  // bytes before it are read; dropped once all are
    bool open_ = false;
};

}  // namespace velcarn
