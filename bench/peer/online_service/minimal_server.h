// The peer of the service's load figures: the same HTTP and store libraries
// with nothing of the service's own, one insert per request.
#pragma once
#include <memory>
#include <string>

namespace kvbench {

class MinimalServer {
public:
    // kind: "sqlite" (where: a database file) or "postgres" (where: an address).
    MinimalServer(std::string kind, std::string where);
    ~MinimalServer();
    // The port it listens on, or 0 with a reason.
    int start(std::string& error);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kvbench
