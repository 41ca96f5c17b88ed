#pragma once
// The month-level lock of batch runs (the trial balance, the postings, the discharge, the
// month close): one run of a month at a time over every station of the company.
//
// The lock is a one-byte open-file-description lock on "lucru<m><yy>.lck" in the company's data
// folder; the file holds the text naming the run that holds it (run, user, station, process,
// start), which a refused run shows. The lock goes with its holder (a station that dies frees
// it). Within one process a run that already holds the month may take it again (a month close
// that runs the trial balance), counted until the last holder lets go.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace calcule {

// Error number of a refused lock (the host's "record is in use by another user").
inline constexpr int err_month_locked = 109;

class month_lock {
public:
    month_lock() = default;
    month_lock(month_lock&&) noexcept;
    month_lock& operator=(month_lock&&) noexcept;
    month_lock(const month_lock&) = delete;
    month_lock& operator=(const month_lock&) = delete;
    ~month_lock();

    // Takes the lock of the month of `month` in `folder` for the run named `run`. Refused with
    // `err_month_locked` and the message "Luna <mm>/<yyyy> este ocupata de rularea: <holder>"
    // while another station (or another process of this station) holds it.
    static base::Result<month_lock> take(const std::filesystem::path& folder, base::Date month,
                                         std::string_view run);

    // The lock file of a month.
    static std::filesystem::path file_of(const std::filesystem::path& folder, base::Date month);

    bool held() const { return static_cast<bool>(slot_); }
    // Lets go before the end of the object's life.
    void release();

    struct slot;

private:
    std::shared_ptr<slot> slot_;
};

class proc;

// The lock of a batch run of the working month (`goapp().data`), in the folder of the month's
// note lines `i` of the form's workspace (else the company folder `goapp().calefis`). A refusal
// shows its message with the stop icon and is returned; the caller returns it before any write.
base::Result<month_lock> take_month_run(proc& p, std::string_view run);

}  // namespace calcule
