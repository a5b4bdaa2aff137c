#pragma once

#include "framework/BasicException.hpp"

#include <exception>
#include <utility>

// The service's own exceptions. The class alone decides the error code a page receives
// (error_code_of); none carries data of its own. Classes built with a fixed message take
// only the nested exception, so every instance reports the same text.

namespace orv::vek {

class VekException : public framework::logic_exception {
public:
    explicit VekException(const char* message, std::exception_ptr nested = nullptr)
        : framework::logic_exception(message, std::move(nested))
    {
    }
};

// Declares a class built from (message, nested).
#define ORV_VEK_EXCEPTION(Name, Base) \
    class Name : public Base {        \
    public:                           \
        using Base::Base;             \
    }

// Declares a class built from (nested) only, with its fixed message.
#define ORV_VEK_FIXED_EXCEPTION(Name, Base, message)                                              \
    class Name : public Base {                                                                    \
    public:                                                                                       \
        explicit Name(std::exception_ptr nested = nullptr) : Base(message, std::move(nested)) {} \
    }

// Built from the nested exception alone it tells of an eID card; the EMV card library gives
// its own message.
class VekWrongCardException : public VekException {
public:
    explicit VekWrongCardException(std::exception_ptr nested = nullptr)
        : VekException("The card on the reader is not a valid Belgium eID card.", std::move(nested))
    {
    }
    explicit VekWrongCardException(const char* message, std::exception_ptr nested = nullptr)
        : VekException(message, std::move(nested))
    {
    }
};

class VekAgentException : public VekException {
public:
    explicit VekAgentException(std::exception_ptr nested = nullptr) : VekException("Unknown agent", std::move(nested))
    {
    }

protected:
    // For subclasses that carry their own message.
    VekAgentException(const char* message, std::exception_ptr nested) : VekException(message, std::move(nested)) {}
};

class VekUnknownAgentException : public VekAgentException {
public:
    explicit VekUnknownAgentException(std::exception_ptr nested = nullptr) : VekAgentException(std::move(nested)) {}
};

class VekNoRegisteredAgentException : public VekAgentException {
public:
    explicit VekNoRegisteredAgentException(const char* message, std::exception_ptr nested = nullptr)
        : VekAgentException(message, std::move(nested))
    {
    }
};

ORV_VEK_EXCEPTION(VekConfigurationException, VekException);
ORV_VEK_EXCEPTION(VekInvalidContainerConfigException, VekConfigurationException);

ORV_VEK_EXCEPTION(VekDialogException, VekException);
ORV_VEK_EXCEPTION(VekFailedToRetrievePinFromDialogException, VekDialogException);

ORV_VEK_EXCEPTION(VekHttpHeaderException, VekException);
ORV_VEK_EXCEPTION(VekHttpHeaderXAuthenticationTokenMissingException, VekHttpHeaderException);
ORV_VEK_EXCEPTION(VekHttpHeaderInvalidXAuthenticationTokenException, VekHttpHeaderException);
ORV_VEK_FIXED_EXCEPTION(VekHttpHeaderOriginRefererMissingException, VekHttpHeaderException,
                        "Origin and Referer missing in the HTTP headers");
ORV_VEK_EXCEPTION(VekHttpHeaderXRelayStateMissingException, VekHttpHeaderException);
ORV_VEK_EXCEPTION(VekHttpHeaderInvalidXRelayStateException, VekHttpHeaderException);

ORV_VEK_EXCEPTION(VekIoException, VekException);
ORV_VEK_EXCEPTION(VekIoFileAlreadyExistsException, VekIoException);
ORV_VEK_FIXED_EXCEPTION(VekIoNoReadAccessException, VekIoException, "No access to upload the file");
ORV_VEK_EXCEPTION(VekIoNoWriteAccessException, VekIoException);
ORV_VEK_FIXED_EXCEPTION(VekIoNoExecuteAccessException, VekIoException, "User has no execute rights");
ORV_VEK_EXCEPTION(VekIoFileTransferException, VekIoException);
ORV_VEK_EXCEPTION(VekIoNotificationException, VekIoException);
ORV_VEK_EXCEPTION(VekIoTypeNotFoundException, VekIoException);
ORV_VEK_EXCEPTION(VekIoTypeAlreadyExistsException, VekIoException);
ORV_VEK_EXCEPTION(VekIoContentException, VekIoException);
ORV_VEK_EXCEPTION(VekIoContainerInfoException, VekIoException);
ORV_VEK_EXCEPTION(VekIoEntityNotFoundException, VekIoException);
ORV_VEK_EXCEPTION(VekIoEntityAlreadyExistsException, VekIoException);

ORV_VEK_EXCEPTION(VekSessionException, VekException);
ORV_VEK_EXCEPTION(VekNoActiveSessionException, VekSessionException);
ORV_VEK_FIXED_EXCEPTION(VekUnknownSessionException, VekSessionException, "Unknown session");

namespace security {

ORV_VEK_EXCEPTION(VekSecurityException, VekException);
ORV_VEK_EXCEPTION(VekSecurityNoPrivateKeyException, VekSecurityException);
ORV_VEK_EXCEPTION(VekSecurityLogFileNotAllowedException, VekSecurityException);

}  // namespace security

#undef ORV_VEK_EXCEPTION
#undef ORV_VEK_FIXED_EXCEPTION

}  // namespace orv::vek
