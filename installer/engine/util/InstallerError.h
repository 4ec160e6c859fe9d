#pragma once

#include <exception>

// An error of the setup program's engine, carrying its message. Thrown and
// caught inside the function that raises it.
class InstallerError : public std::exception {
public:
    static constexpr int messageSize = 4096;

    InstallerError() = default;
    explicit InstallerError(const char* message);
    InstallerError(const InstallerError& other) = default;
    InstallerError& operator=(const InstallerError& other) = default;

    virtual const char* GetMessage() const { return message; }
    const char* what() const noexcept override { return message; }

private:
    char message[messageSize] = {};
};
