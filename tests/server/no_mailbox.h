#pragma once
// A mailbox that is never ready: reports stay in the outbox.
#include "server/mailbox.h"

namespace quarlo::test {

class NoMailbox : public Mailbox {
public:
    bool ready() const override { return false; }
    Switches owner_switches() override { return {}; }
    void send(const Json&, const QString&) override {}
    bool trusted() const override { return false; }
};

}  // namespace quarlo::test
