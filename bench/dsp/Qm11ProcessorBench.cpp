// QM-11's whole processBlock: sanitising, metering, 2x oversampling, the FET model and the blend.
#include "BenchSupport.h"
#include "products/qm11/QM11AudioProcessor.h"

namespace
{
const bool registered = qm::bench::registerProcessBlock<QM11AudioProcessor> ("QM-11");
}
