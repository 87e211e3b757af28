// A transport that passes everything on to another, which the test may share,
// and keeps every byte written (or hands it to whoever asked), so a test can
// see the lines the bench got from a run that owns the transport it is given.
#pragma once

#include "link/transport.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LoggingTransport final : public Transport {
public:
    LoggingTransport(std::shared_ptr<Transport> inner, std::shared_ptr<std::string> written)
        : inner_(std::move(inner)), written_([written = std::move(written)](std::string_view bytes) {
              written->append(bytes);
          })
    {
    }
    LoggingTransport(std::shared_ptr<Transport> inner, std::function<void(std::string_view bytes)> written)
        : inner_(std::move(inner)), written_(std::move(written))
    {
    }

    Opened open(int deviceIndex, std::chrono::milliseconds limit) override
    {
        return inner_->open(deviceIndex, limit);
    }
    OpenFailure openFailure() const override { return inner_->openFailure(); }
    bool close() override { return inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    int write(std::string_view bytes) override
    {
        const int status = inner_->write(bytes);
        if (status == 0)
            written_(bytes);
        return status;
    }
    std::optional<std::string> read(std::size_t count, std::chrono::milliseconds limit) override
    {
        return inner_->read(count, limit);
    }
    bool purge() override { return inner_->purge(); }
    std::optional<std::size_t> bytesWaiting() override { return inner_->bytesWaiting(); }
    TransportName name() const override { return inner_->name(); }

private:
    std::shared_ptr<Transport> inner_;
    std::function<void(std::string_view bytes)> written_;
};

// The lines of the bytes, without their LF.
std::vector<std::string> linesOf(const std::string& written);
