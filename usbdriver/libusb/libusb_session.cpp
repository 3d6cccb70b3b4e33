/*
 * Runs blocking transfers on one claimed interface, built on libusb's asynchronous calls so that
 * Cancel on another thread can end a waiting one. Bulk and Interrupt share Submit, which takes a
 * transfer object from m_free or allocates one, submits it, handles events until TransferDone sets
 * its flag, and puts the object back. m_mutex guards m_free and m_active and is not held during
 * the wait. Control uses libusb's synchronous call, so Cancel does not reach it.
 */
#include "usbdriver/libusb/libusb_session.h"

#include <libusb.h>

#include <algorithm>

#include "byte_order.h"
#include "usbdriver/libusb/libusb_bus.h"

namespace usbdriver {
namespace {

// Room set aside, not a limit: up to this many entries push_back does not allocate, so listing a
// transfer that is already submitted cannot fail.
constexpr std::size_t kReservedTransfers = 16;

// Runs on whichever thread is handling events. user_data points to `completed` on the stack of the
// waiting Submit, which does not return before the flag is set.
void LIBUSB_CALL TransferDone(libusb_transfer* transfer) {
  *static_cast<int*>(transfer->user_data) = 1;
}

BusResult FromStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return BusResult::kOk;
    case LIBUSB_TRANSFER_CANCELLED:
      return BusResult::kCancelled;
    case LIBUSB_TRANSFER_STALL:
      return BusResult::kStall;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return BusResult::kNoDevice;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return BusResult::kTimeout;
    case LIBUSB_TRANSFER_OVERFLOW:
      return BusResult::kOverflow;
    case LIBUSB_TRANSFER_ERROR:
      return BusResult::kIo;
  }
  return BusResult::kIo;
}

}  // namespace

LibusbSession::LibusbSession(libusb_context* context, libusb_device_handle* handle,
                             int interface_number, unsigned timeout_ms)
    : m_context(context), m_handle(handle), m_interface(interface_number), m_timeoutMs(timeout_ms) {
  m_free.reserve(kReservedTransfers);
  m_active.reserve(kReservedTransfers);
}

LibusbSession::~LibusbSession() {
  // Only idle transfers are freed here, so every Submit must have returned before the session is
  // destroyed.
  for (libusb_transfer* t : m_free) libusb_free_transfer(t);
  libusb_release_interface(m_handle, m_interface);
  libusb_close(m_handle);
}

BusResult LibusbSession::ConfigDescriptor(std::vector<std::uint8_t>& bytes) {
  std::uint8_t head[9] = {};
  int rc = libusb_get_descriptor(m_handle, LIBUSB_DT_CONFIG, 0, head, sizeof head);
  if (rc < 0) return LibusbBus::FromLibusb(rc);
  if (rc < 4) return BusResult::kIo;
  // Bytes 2 and 3 hold the total length, low byte first: 0x2E 0x00 gives 46, the size of one
  // interface with four endpoints (9 + 9 + 4 * 7). The second read asks for all of it, and the
  // buffer then shrinks to what arrived.
  const int total = LoadLe16(head + 2);
  bytes.assign(static_cast<std::size_t>(total), 0);
  rc = libusb_get_descriptor(m_handle, LIBUSB_DT_CONFIG, 0, bytes.data(), total);
  if (rc < 0) return LibusbBus::FromLibusb(rc);
  bytes.resize(static_cast<std::size_t>(rc));
  return BusResult::kOk;
}

BusResult LibusbSession::Control(std::uint8_t request_type, std::uint8_t request,
                                 std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                 std::uint16_t length, std::uint32_t& done) {
  const int rc = libusb_control_transfer(m_handle, request_type, request, value, index, data,
                                         length, m_timeoutMs);
  if (rc < 0) return LibusbBus::FromLibusb(rc);
  done = static_cast<std::uint32_t>(rc);
  return BusResult::kOk;
}

BusResult LibusbSession::Bulk(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                              std::uint32_t& done) {
  return Submit(false, endpoint, data, length, done);
}

BusResult LibusbSession::Interrupt(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                                   std::uint32_t& done) {
  return Submit(true, endpoint, data, length, done);
}

BusResult LibusbSession::Submit(bool interrupt, std::uint8_t endpoint, std::uint8_t* data,
                                std::uint32_t length, std::uint32_t& done) {
  done = 0;
  // libusb takes the length as an int, so a larger value would turn negative in the cast.
  if (length > 0x7FFFFFFF) return BusResult::kInvalid;
  libusb_transfer* transfer = nullptr;
  {
    std::lock_guard lock(m_mutex);
    if (!m_free.empty()) {
      transfer = m_free.back();
      m_free.pop_back();
    }
  }
  if (transfer == nullptr && (transfer = libusb_alloc_transfer(0)) == nullptr) {
    return BusResult::kNoMemory;
  }
  int completed = 0;
  if (interrupt) {
    libusb_fill_interrupt_transfer(transfer, m_handle, endpoint, data, static_cast<int>(length),
                                   TransferDone, &completed, m_timeoutMs);
  } else {
    libusb_fill_bulk_transfer(transfer, m_handle, endpoint, data, static_cast<int>(length),
                              TransferDone, &completed, m_timeoutMs);
  }
  BusResult result = BusResult::kOk;
  {
    std::lock_guard lock(m_mutex);
    // Submitting and listing in m_active share one lock, so Cancel cannot run between them and
    // miss a transfer already under way.
    const int rc = libusb_submit_transfer(transfer);
    if (rc != LIBUSB_SUCCESS) {
      result = LibusbBus::FromLibusb(rc);
      m_free.push_back(transfer);
      return result;
    }
    m_active.push_back(transfer);
  }
  // Several threads may wait at once; libusb lets one handle events while the others sleep.
  while (completed == 0) {
    const int rc = libusb_handle_events_completed(m_context, &completed);
    // After a signal the loop just waits again. On other errors the transfer is cancelled but the
    // wait goes on, since libusb may use `data` and `completed` until the callback has run.
    if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) {
      libusb_cancel_transfer(transfer);
    }
  }
  // Read before the object returns to m_free, where another thread could take and refill it.
  result = FromStatus(transfer->status);
  // Set on failure too: 512 bytes received before a timeout give kTimeout with `done` at 512.
  done = static_cast<std::uint32_t>(std::max(0, transfer->actual_length));
  std::lock_guard lock(m_mutex);
  m_active.erase(std::find(m_active.begin(), m_active.end(), transfer));
  m_free.push_back(transfer);
  return result;
}

BusResult LibusbSession::Cancel(std::uint8_t endpoint) {
  std::lock_guard lock(m_mutex);
  for (libusb_transfer* t : m_active) {
    // This only requests the cancellation; the waiting Submit returns later, after its callback.
    // Holding the lock keeps a listed transfer from being reused for another endpoint meanwhile.
    if (t->endpoint == endpoint) libusb_cancel_transfer(t);
  }
  return BusResult::kOk;
}

BusResult LibusbSession::ClearHalt(std::uint8_t endpoint) {
  return LibusbBus::FromLibusb(libusb_clear_halt(m_handle, endpoint));
}

BusResult LibusbSession::Reset() {
  return LibusbBus::FromLibusb(libusb_reset_device(m_handle));
}

}  // namespace usbdriver
