// The vendor's D2XX library, loaded at run time when it is installed. Its
// functions are declared here from the library's public programming guide;
// no vendor header is used or shipped.
#pragma once

#include "link/ft_api.h"

#include <QLibrary>
#include <QString>

class D2xxDriver : public ft::Driver {
public:
    // The library's file name; the default finds libftd2xx.so, ftd2xx.dll or
    // libftd2xx.dylib in the system's library search path.
    explicit D2xxDriver(const QString& library = defaultLibraryName());
    ~D2xxDriver() override;

    static QString defaultLibraryName();
    // True when the library was loaded and offers every function used here.
    bool loaded() const { return loaded_; }
    QString loadError() const { return library_.errorString(); }

    ft::FT_STATUS open(int deviceNumber, ft::FT_HANDLE* handle) override;
    ft::FT_STATUS setBaudRate(ft::FT_HANDLE handle, std::uint32_t baudRate) override;
    ft::FT_STATUS setDataCharacteristics(ft::FT_HANDLE handle, std::uint8_t wordLength,
                                         std::uint8_t stopBits, std::uint8_t parity) override;
    ft::FT_STATUS setFlowControl(ft::FT_HANDLE handle, std::uint16_t flowControl,
                                 std::uint8_t xon, std::uint8_t xoff) override;
    ft::FT_STATUS purge(ft::FT_HANDLE handle, std::uint32_t mask) override;
    ft::FT_STATUS write(ft::FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) override;
    ft::FT_STATUS read(ft::FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesReturned) override;
    ft::FT_STATUS close(ft::FT_HANDLE handle) override;
    ft::FT_STATUS queueStatus(ft::FT_HANDLE handle, std::uint32_t* rxBytes) override;
    // "d2xx", "device N".
    TransportName name(int deviceNumber) const override;
    // "D2XX device N", and the status in the library's words, or why the
    // library could not be loaded.
    OpenFailure openFailure(int deviceNumber, ft::FT_STATUS status) const override;

private:
    // The library's own types: 32-bit statuses and counts, an opaque handle, and
    // the standard calling convention on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define TESSAVOX_D2XX_CALL __stdcall
#else
#define TESSAVOX_D2XX_CALL
#endif
#if defined(_WIN32)
    using Dword = unsigned long;
#else
    using Dword = unsigned int;
#endif
    using Status = Dword;
    using Handle = void*;

    using OpenFn = Status(TESSAVOX_D2XX_CALL*)(int, Handle*);
    using SetBaudRateFn = Status(TESSAVOX_D2XX_CALL*)(Handle, Dword);
    using SetDataCharacteristicsFn = Status(TESSAVOX_D2XX_CALL*)(Handle, unsigned char, unsigned char,
                                                                 unsigned char);
    using SetFlowControlFn = Status(TESSAVOX_D2XX_CALL*)(Handle, unsigned short, unsigned char,
                                                         unsigned char);
    using PurgeFn = Status(TESSAVOX_D2XX_CALL*)(Handle, Dword);
    using WriteFn = Status(TESSAVOX_D2XX_CALL*)(Handle, void*, Dword, Dword*);
    using ReadFn = Status(TESSAVOX_D2XX_CALL*)(Handle, void*, Dword, Dword*);
    using CloseFn = Status(TESSAVOX_D2XX_CALL*)(Handle);
    using GetQueueStatusFn = Status(TESSAVOX_D2XX_CALL*)(Handle, Dword*);

    QLibrary library_;
    bool loaded_ = false;
    OpenFn open_ = nullptr;
    SetBaudRateFn setBaudRate_ = nullptr;
    SetDataCharacteristicsFn setDataCharacteristics_ = nullptr;
    SetFlowControlFn setFlowControl_ = nullptr;
    PurgeFn purge_ = nullptr;
    WriteFn write_ = nullptr;
    ReadFn read_ = nullptr;
    CloseFn close_ = nullptr;
    GetQueueStatusFn getQueueStatus_ = nullptr;
};
