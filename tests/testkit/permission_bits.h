#pragma once
// Permission bits bind only a user without privileges. Within this scope
// they bind the calling thread too, when it runs as root: it gives up, for
// the scope's length, the capabilities that let root read, write and search
// past them (a user without privileges has none to give up).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cvc::testkit {

class PermissionBitsBind {
public:
    PermissionBitsBind() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionBitsBind() {
        if (ok_) (void)::syscall(SYS_capset, &header_, saved_);
    }
    PermissionBitsBind(const PermissionBitsBind&) = delete;
    PermissionBitsBind& operator=(const PermissionBitsBind&) = delete;
    // False when the capabilities could not be read or given up.
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
};

}  // namespace cvc::testkit
