#include "ComBase.h"

#include <gtest/gtest.h>

namespace {

// An object whose destruction leads to one more Release of itself, as when a holder whose
// reference was already released away lets go while the object waits for it.
class LateReleased : public engine::ComBase, public IUnknown {
public:
    ~LateReleased() override {
        ++destroyed;
        InnerUnknown()->Release();
    }
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    static int destroyed;
};
int LateReleased::destroyed = 0;

TEST(ComBase, AnObjectIsDestroyedOnceEvenWhenReleasedDuringItsDestruction) {
    LateReleased* object = nullptr;
    ASSERT_EQ(S_OK, engine::CreateComObject(&object));
    object->InnerUnknown()->AddRef();  // a second holder
    // Released until 0, as a page's site is at the end of its request.
    while (object->InnerUnknown()->Release() != 0) {
    }
    EXPECT_EQ(1, LateReleased::destroyed);
}

}  // namespace
