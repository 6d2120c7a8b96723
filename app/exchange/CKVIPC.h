#pragma once
// One named exchange segment: `count` elements of T followed by 16 guard
// bytes of value 8, plus its 48-byte info twin (count and recursive
// inter-process mutex). Both peers compile this same header.
//
// Creator (host plug-in):  CKVIPC<unsigned char> p(kIpcPlane0Name, n);  n > 0
//   removes a stale segment of that name, creates both files fresh
//   (zero-filled), writes the guard and an unlocked mutex.
// Opener (application):    CKVIPC<unsigned char> p(kIpcPlane0Name, 0);
//   maps the existing files; m_count is the creator's count.
// Refusals are thrown as SegmentError with the reason: -1006 cannot create,
// -1000 cannot size, -1004 not ready (missing, foreign, short). A failed
// mapping passes on as Boost's exception. unlock() returns -1001/-1002.
// Both destructors remove the names; the mappings stay valid until then.
#include <chrono>
#include <pthread.h>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include "app/exchange/SegmentError.h"
#include "app/exchange/SegmentFiles.h"
#include "app/exchange/SegmentInfo.h"
#include "app/exchange/TraceFile.h"

constexpr unsigned kIpcGuardBytes = 16;
constexpr unsigned char kIpcGuardValue = 8;

template <typename T>
class CKVIPC {
public:
    CKVIPC(const char* name, unsigned long count);
    ~CKVIPC();
    CKVIPC(const CKVIPC&) = delete;
    CKVIPC& operator=(const CKVIPC&) = delete;

    void createSharedMem();
    void openSharedMem();

    bool try_lock() { return m_info_p && m_info_p->mutex.try_lock(); }
    void lock() { m_info_p->mutex.lock(); }
    // Tries about once a millisecond until the deadline; false when the
    // peer still holds the lock then.
    bool lockWithin(int timeoutMs = 10000);
    int unlock();

    // All 16 bytes behind the data still 8.
    bool guardIntact() const;

    const char* m_name;
    const char* m_infoName;
    std::string m_infoNameStr;
    unsigned long m_count;
    T* m_data_p = nullptr;
    SegmentInfo* m_info_p = nullptr;

private:
    void mapBoth();
    void release(bool removeNames);

    std::unique_ptr<boost::interprocess::file_mapping> m_shmInfo_p;
    std::unique_ptr<boost::interprocess::file_mapping> m_shmData_p;
    std::unique_ptr<boost::interprocess::mapped_region> m_regionInfo_p;
    std::unique_ptr<boost::interprocess::mapped_region> m_regionData_p;
};

template <typename T>
CKVIPC<T>::CKVIPC(const char* name, unsigned long count)
    : m_name(name), m_infoNameStr(std::string(name) + "Info"), m_count(count)
{
    m_infoName = m_infoNameStr.c_str();
    if (count != 0)
        createSharedMem();
    else
        openSharedMem();
}

template <typename T>
CKVIPC<T>::~CKVIPC()
{
    release(m_info_p != nullptr);
}

template <typename T>
void CKVIPC<T>::release(bool removeNames)
{
    m_regionInfo_p.reset();
    m_regionData_p.reset();
    m_shmInfo_p.reset();
    m_shmData_p.reset();
    m_data_p = nullptr;
    m_info_p = nullptr;
    if (removeNames) {
        ipcfiles::removeName(m_name);
        ipcfiles::removeName(m_infoName);
    }
}

template <typename T>
void CKVIPC<T>::mapBoth()
{
    using namespace boost::interprocess;
    const std::string infoPath = ipcfiles::segmentPath(m_infoName);
    const std::string dataPath = ipcfiles::segmentPath(m_name);
    m_shmInfo_p.reset(new file_mapping(infoPath.c_str(), read_write));
    m_regionInfo_p.reset(new mapped_region(*m_shmInfo_p, read_write));
    m_shmData_p.reset(new file_mapping(dataPath.c_str(), read_write));
    m_regionData_p.reset(new mapped_region(*m_shmData_p, read_write));
}

template <typename T>
void CKVIPC<T>::createSharedMem()
{
    if (m_info_p)
        return;
    const uint64_t maxCount = (std::numeric_limits<uint64_t>::max() - kIpcGuardBytes) / sizeof(T);
    std::string why;
    if (!ipcfiles::prepareDirs(&why)) {
        KVTRACE("KA-createSharedMem(), CKVIPC_NEWALLOC_FAILURE", why.c_str());
        throw SegmentError{-1006, why};
    }
    ipcfiles::removeName(m_name);
    ipcfiles::removeName(m_infoName);
    if (m_count > maxCount) {
        KVTRACE("KA-createSharedMem(), exception", "CKVIPC_MEMALLOC_FAILURE");
        throw SegmentError{-1000, std::string(m_name) + ": larger than a segment can be"};
    }
    int rc = ipcfiles::createFile(m_infoName, sizeof(SegmentInfo), &why);
    if (rc == 0) {
        rc = ipcfiles::createFile(m_name, uint64_t(m_count) * sizeof(T) + kIpcGuardBytes, &why);
        if (rc != 0)
            ipcfiles::removeName(m_infoName);
    }
    if (rc == -1006) {
        KVTRACE("KA-createSharedMem(), CKVIPC_NEWALLOC_FAILURE", why.c_str());
        throw SegmentError{-1006, why};
    }
    if (rc != 0) {
        KVTRACE("KA-createSharedMem(), exception", "CKVIPC_MEMALLOC_FAILURE");
        throw SegmentError{-1000, why};
    }
    try {
        mapBoth();
    } catch (...) {
        release(true);
        throw;
    }
    m_data_p = static_cast<T*>(m_regionData_p->get_address());
    unsigned char* guard = reinterpret_cast<unsigned char*>(m_data_p) + uint64_t(m_count) * sizeof(T);
    std::memset(guard, kIpcGuardValue, kIpcGuardBytes);
    m_info_p = new (m_regionInfo_p->get_address()) SegmentInfo;
    m_info_p->count = m_count;
}

template <typename T>
void CKVIPC<T>::openSharedMem()
{
    if (m_info_p)
        return;
    std::string why;
    bool ready = ipcfiles::prepareDirs(&why) && ipcfiles::checkFile(m_infoName, &why)
                 && ipcfiles::checkFile(m_name, &why);
    if (ready) {
        try {
            mapBoth();
        } catch (const std::exception& e) {
            why = ipcfiles::segmentPath(m_name) + ": " + e.what();
            ready = false;
        }
    }
    if (ready && m_regionInfo_p->get_size() < sizeof(SegmentInfo)) {
        why = ipcfiles::segmentPath(m_infoName) + ": short info file";
        ready = false;
    }
    uint64_t count = 0;
    if (ready) {
        count = static_cast<const SegmentInfo*>(m_regionInfo_p->get_address())->count;
        // The guard is read at data + count: the file must hold it.
        const uint64_t maxCount = (std::numeric_limits<uint64_t>::max() - kIpcGuardBytes) / sizeof(T);
        if (count > maxCount || m_regionData_p->get_size() < count * sizeof(T) + kIpcGuardBytes) {
            why = ipcfiles::segmentPath(m_name) + ": short segment file";
            ready = false;
        }
    }
    if (!ready) {
        release(false);
        KVTRACE("KA-OpenSharedMem(), exception CKVIPC_SHM_OPEN_NOT_READY", why.c_str());
        throw SegmentError{-1004, why};
    }
    m_data_p = static_cast<T*>(m_regionData_p->get_address());
    m_info_p = static_cast<SegmentInfo*>(m_regionInfo_p->get_address());
    m_count = static_cast<unsigned long>(count);
}

template <typename T>
bool CKVIPC<T>::lockWithin(int timeoutMs)
{
    if (!m_info_p)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_info_p->mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <typename T>
int CKVIPC<T>::unlock()
{
    if (!m_info_p)
        return -1001;
    // Boost only asserts on a refused release; the pthread answer tells.
    try {
        if (pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(&m_info_p->mutex)) != 0)
            return -1002;
    } catch (...) {
        return -1002;
    }
    return 0;
}

template <typename T>
bool CKVIPC<T>::guardIntact() const
{
    if (!m_data_p)
        return false;
    const unsigned char* guard = reinterpret_cast<const unsigned char*>(m_data_p) + uint64_t(m_count) * sizeof(T);
    for (unsigned i = 0; i < kIpcGuardBytes; ++i)
        if (guard[i] != kIpcGuardValue)
            return false;
    return true;
}
