#pragma once

#include <QString>
#include <stdexcept>

namespace ui {

// An error raised by a handler; the layer's dispatch point reports it and carries on.
// Anything derived from std::exception is reported the same way, with what() read as UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

} // namespace ui
