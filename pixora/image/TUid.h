#pragma once
// Change stamp: a value drawn from one process-wide counter, drawn again on
// every change of its owner. 0 is never handed out, so a last-seen 0 always
// reads as changed. Drawing is safe from several threads at once; one stamp
// object still belongs to one thread at a time.

class TUid {
public:
    explicit TUid(void* parent);

    int id() const { return m_id; }
    void set(int value) { m_id = value; }
    void update();
    void* parentPtr() { return m_parent_p; }

    // The next value to hand out; 1 when the library loads. Set it only
    // while no other thread draws stamps.
    static int m_globalUid;

private:
    static int next();

    int m_id;
    void* m_parent_p;
};
