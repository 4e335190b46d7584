// The reading workloads: one averaged reading of many simulated readings,
// against the same number of bare reads from the simulated instrument.
#pragma once

#include "drivers/demo/demo_driver.h"
#include "support/rig.h"

namespace velcarn::bench {

class ReadingRig {
  public:
    ReadingRig() {
        rig.install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        rig.install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
        ok = rig.Start();
        demo = dynamic_cast<DemoDriver*>(rig.s.driver.get());
    }
    // One reading averaged over n demo readings through the layer.
    float Averaged(int n) {
        rig.s.BeamCountTime = static_cast<float>(n);
        float current = 0;
        ok = ok && RealTimeGetVelcarn3(rig.s, current);
        return current;
    }
    // n bare driver reads.
    float Bare(int n) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            float c = 0;
            ok = ok && demo->GetVelcarn(c);
            sum += c;
        }
        return static_cast<float>(sum / n);
    }
    test::Rig rig;
    DemoDriver* demo = nullptr;
    bool ok = false;
};

}  // namespace velcarn::bench
