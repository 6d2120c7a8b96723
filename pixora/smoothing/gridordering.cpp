#include "pixora/smoothing/gridordering.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace gridordering {

int detectWidth(int n, const int* ia, const int* ja)
{
    if (n < 1)
        return 0;
    int width = 0;
    for (int k = 0; k < n; ++k) {
        const int b = ia[k] - 1, e = ia[k + 1] - 1;
        if (b >= e || ja[b] - 1 != k)
            return 0;
        for (int p = b + 1; p < e; ++p) {
            const int offset = ja[p] - 1 - k;
            if (offset == 1)
                continue;
            if (width == 0 && offset > 1)
                width = offset;
            else if (offset != width)
                return 0;
        }
    }
    if (width == 0)
        return n;
    // A width that does not divide n would leave a short last row.
    return n % width == 0 ? width : 0;
}

namespace {

struct Pixel {
    int x, y;
};

// The four families of separating lines: x, y, x + y and x - y constant.
constexpr int kDirections = 4;

// Sides smaller than this are cut on the thread that cut their region.
constexpr std::size_t kTaskPixels = 32768;

class Dissector {
public:
    Dissector(int width, int height, int leafNodes, HugePageVector<int>& out)
        : m_width(width), m_leafNodes(leafNodes), m_out(out)
    {
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        m_pixels.reserve(n);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                m_pixels.push_back({x, y});
        m_lines = width + height;
        out.resize(n);
    }

    // Each region's pixels keep their place in the pixel array while it is
    // cut and give their order there, so the two sides of a cut are
    // independent and large ones run as tasks.
    void run()
    {
#pragma omp parallel
#pragma omp single
        cut(0, m_pixels.size());
    }

private:
    // Pixels per line, one buffer per thread.
    std::vector<long long>& counts() const
    {
        static thread_local std::vector<long long> count;
        if (count.size() < static_cast<std::size_t>(m_lines))
            count.resize(static_cast<std::size_t>(m_lines));
        return count;
    }

    int line(const Pixel& p, int direction) const
    {
        switch (direction) {
        case 0:
            return p.x;
        case 1:
            return p.y;
        case 2:
            return p.x + p.y;
        default:
            return p.x - p.y;
        }
    }

    void emit(std::size_t b, std::size_t e)
    {
        for (std::size_t i = b; i < e; ++i)
            m_out[i] = m_pixels[i].x + m_width * m_pixels[i].y;
    }

    struct Choice {
        int direction = -1;
        int line = 0;
        long long separator = LLONG_MAX;
        double balance = -1.0;
    };

    // The shortest line that leaves the smaller side at least kBalance of
    // the rest (the more balanced of equals); else the shortest line through
    // the middle.
    Choice choose(std::size_t b, std::size_t e)
    {
        int lo[kDirections] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
        int hi[kDirections] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
        for (std::size_t i = b; i < e; ++i) {
            const Pixel p = m_pixels[i];
            const int l[kDirections] = {p.x, p.y, p.x + p.y, p.x - p.y};
            for (int d = 0; d < kDirections; ++d) {
                lo[d] = std::min(lo[d], l[d]);
                hi[d] = std::max(hi[d], l[d]);
            }
        }
        Choice best, middle;
        count(b, e, lo[0], hi[0], [](Pixel p) { return p.x; }, 0, best, middle);
        count(b, e, lo[1], hi[1], [](Pixel p) { return p.y; }, 1, best, middle);
        count(b, e, lo[2], hi[2], [](Pixel p) { return p.x + p.y; }, 2, best, middle);
        count(b, e, lo[3], hi[3], [](Pixel p) { return p.x - p.y; }, 3, best, middle);
        return best.direction >= 0 ? best : middle;
    }

    // Pixels per line of one family, and the candidates among those lines.
    template <class Line>
    void count(std::size_t b, std::size_t e, int lo, int hi, Line line, int direction, Choice& best, Choice& middle)
    {
        static constexpr double kBalance = 0.3;
        const long long m = static_cast<long long>(e - b);
        const int lines = hi - lo + 1;
        std::vector<long long>& count = counts();
        std::fill(count.begin(), count.begin() + lines, 0);
        for (std::size_t i = b; i < e; ++i)
            ++count[static_cast<std::size_t>(line(m_pixels[i]) - lo)];
        long long before = 0;
        for (int c = 0; c < lines; ++c) {
            const long long on = count[static_cast<std::size_t>(c)], after = m - before - on;
            if (before + after > 0) {
                const double balance = static_cast<double>(std::min(before, after)) / static_cast<double>(before + after);
                if (balance >= kBalance && (on < best.separator || (on == best.separator && balance > best.balance)))
                    best = {direction, c + lo, on, balance};
                if (2 * before <= m && 2 * (before + on) >= m && on < middle.separator)
                    middle = {direction, c + lo, on, balance};
            }
            before += on;
        }
    }

    void cut(std::size_t b, std::size_t e)
    {
        if (e - b <= static_cast<std::size_t>(m_leafNodes)) {
            emit(b, e);
            return;
        }
        const Choice c = choose(b, e);
        if (c.direction < 0) {
            emit(b, e);
            return;
        }
        // Three-way split in place: the lower side, the upper side, the line.
        std::size_t lower = b, next = b, onLine = e;
        while (next < onLine) {
            const int l = line(m_pixels[next], c.direction);
            if (l < c.line)
                std::swap(m_pixels[lower++], m_pixels[next++]);
            else if (l == c.line)
                std::swap(m_pixels[next], m_pixels[--onLine]);
            else
                ++next;
        }
        if (lower - b >= kTaskPixels) {
#pragma omp task default(shared) firstprivate(b, lower)
            cut(b, lower);
        } else {
            cut(b, lower);
        }
        cut(lower, onLine);
#pragma omp taskwait
        emit(onLine, e);
    }

    int m_width;
    int m_leafNodes;
    HugePageVector<int>& m_out;
    HugePageVector<Pixel> m_pixels;
    int m_lines = 0;
};

} // namespace

HugePageVector<int> dissect(int width, int height, int leafNodes)
{
    HugePageVector<int> order;
    if (width < 1 || height < 1)
        return order;
    Dissector(width, height, std::max(leafNodes, 1), order).run();
    return order;
}

} // namespace gridordering
