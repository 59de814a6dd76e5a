/*
 * CZipFile adds to CFile an open that can either throw or report failure, a close that does
 * nothing when already closed, and a flush to disk. CZipMemoryFile keeps a heap block, a position
 * and a data size in place of a file. It grows the block in m_nGrowBy steps, reckoned in 64 bits
 * so that sizes stay below 4 GB.
 */
#include "ZipFile.h"

#include "ZipException.h"

#include <cstdlib>
#include <cstring>

bool CZipFile::Open(const char* path, UINT openFlags, bool throwOnFailure) {
    // The exception object is created before opening so CFile::Open can fill it. When it is
    // thrown, the catcher takes ownership; otherwise it is released here.
    CFileException* error = new CFileException;
    if (CFile::Open(path, openFlags, error)) {
        error->Delete();
        return true;
    }
    if (throwOnFailure) throw error;
    error->Delete();
    return false;
}

void CZipFile::Close() {
    if (!IsClosed()) CFile::Close();
}

void CZipFile::Flush() {
    if (IsClosed()) return;
    // Failure is reported as the OS error with this file's name.
    if (!::FlushFileBuffers(m_hFile))
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
}

// ---------------------------------------------------------------------------------------------

void CZipMemoryFile::Close() {
    // m_nGrowBy is reset as well, so a later write that needs space throws memError until a growth
    // step is set again.
    std::free(m_lpBuf);
    m_lpBuf = nullptr;
    m_nGrowBy = m_nPos = m_nBufSize = m_nDataSize = 0;
}

// Sizes are reckoned in 64 bits: size_t has only 32 here, and a position near 4 GB plus a
// count would wrap round to a small size and let the copy run outside the block.
void CZipMemoryFile::Grow(unsigned long long size) {
    // The new size is rounded up to a whole number of steps. For example, with a buffer of 0,
    // steps of 4096 and a request of 5000, the new size is 8192. If the rounding would exceed
    // 0xFFFFFFFF, the exact size is used instead. When realloc fails, the old block is kept.
    if (m_nBufSize >= size) return;
    if (m_nGrowBy == 0 || size > 0xFFFFFFFFull) CZipException::Throw(CZipException::memError);
    unsigned long long steps = (size - m_nBufSize + m_nGrowBy - 1) / m_nGrowBy;
    unsigned long long newSize = m_nBufSize + steps * m_nGrowBy;
    if (newSize > 0xFFFFFFFFull) newSize = size;
    BYTE* block = static_cast<BYTE*>(std::realloc(m_lpBuf, static_cast<size_t>(newSize)));
    if (!block) CZipException::Throw(CZipException::memError);
    m_lpBuf = block;
    m_nBufSize = static_cast<UINT>(newSize);
}

// The offset is added as a DWORD, so a negative offset subtracts by wraparound. The position may
// end up beyond the data, where Read returns 0 and Write grows the block.
DWORD CZipMemoryFile::Seek(LONG offset, int origin) {
    DWORD base = origin == begin ? 0 : origin == current ? m_nPos : m_nDataSize;
    m_nPos = base + static_cast<DWORD>(offset);
    return m_nPos;
}

// When the block already holds newLength, the position moves to it. Otherwise the block grows and
// the position is left unchanged.
void CZipMemoryFile::SetLength(DWORD newLength) {
    if (newLength > m_nBufSize)
        Grow(newLength);
    else
        m_nPos = newLength;
    m_nDataSize = newLength;
}

UINT CZipMemoryFile::Read(void* buffer, UINT count) {
    if (m_nPos >= m_nDataSize) return 0;
    UINT n = count < m_nDataSize - m_nPos ? count : m_nDataSize - m_nPos;
    std::memcpy(buffer, m_lpBuf + m_nPos, n);
    m_nPos += n;
    return n;
}

// The end position is computed in 64 bits before Grow. The data size only increases, when the
// write ends beyond it.
void CZipMemoryFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    Grow(static_cast<unsigned long long>(m_nPos) + count);
    std::memcpy(m_lpBuf + m_nPos, buffer, count);
    m_nPos += count;
    if (m_nDataSize < m_nPos) m_nDataSize = m_nPos;
}
