#pragma once
// QM-33's circuit model: a leveling amplifier around an optical gain cell in a feedback loop.
// The sidechain listens to the previous gain-reduced sample (plus, in Limit, a little of the input),
// drives a light source whose glow the cell follows with memory, and the cell's conductance sets
// one gain shared by every channel. Tube and transformer colouring sit on the audio path.
//
// Audio thread only. State is fixed-size for up to maxChannels channels; nothing allocates.

#include "plugin/dsp/ModelSupport.h"
#include "plugin/dsp/VectorPath.h"
#include "products/qm33/model/OpticalStages.h"

class OpticalModel
{
public:
    static constexpr int maxChannels = 8;

    /** What the processor pushes once per block. */
    struct Parameters
    {
        float peakReduction = 0.0f; // 0..100, how hard the cell is driven
        float gain = 30.0f;         // 0..100, output gain -11 dB .. +40 dB
        int mode = 0;               // 1 = Limit; anything else = Compress
        float emphasis = 50.0f;     // 0..100, sidechain high-frequency emphasis 0..2.8 dB
        bool colour = true;         // tube and transformer colouring
    };

    /** Fixed calibration of the modelled circuit. */
    struct Calibration
    {
        float driveCurveDb[10] = {24.6424f, 29.0718f, 33.5012f, 37.7865f, 41.3381f,
                                  43.0118f, 51.4198f, 57.0853f, 65.2598f, 65.497f};
        float driveOffsetDb = 0.19079f;
        float limitOffsetDb = -0.698958f;
        float limitFeedForward = 0.0639788f;
        float limitExponentFactor = 0.933088f;
        float emphasisCornerHz = 2000.0f;
        float emphasisMaxDb = 2.8f;
        float emphasisTracking = 0.9f;
        float lowBoostCornerHz = 150.0f;
        float lowBoostDb = 6.29563f;
        float amplifierCeiling = 465.801f;
        float amplifierSquare = -0.00231019f;
        float couplingLeakPercent = 3.2725f;
        float couplingSaturation = 56.3337f;
        float couplingExponent = 5.40446f;
        float lowClipCornerHz = 191.544f;
        float lowClipLevel = 37.8285f;
        float detectorThreshold = 11.5856f;
        float detectorAttackSeconds = 0.000190583f;
        float detectorReleaseSeconds = 0.0029576f;
        float cellRiseSeconds = 0.0364093f;
        float cellSquareLoss = 0.00257638f;
        float slowChargeRate = 0.0175452f;
        float slowDischargeSeconds = 0.657447f;
        float slowCoupling = 44.1392f;
        float fastChargeRate = 1.5944f;
        float fastChargeExponent = 0.861213f;
        float fastDischargeSeconds = 0.0935606f;
        float fastCoupling = 49.9526f;
        float fastCouplingKnee = 6.22338f;
        float conductanceScale = 0.715129f;
        float conductanceExponent = 1.28257f;
        float conductanceDetectorShare = 0.0487492f;
        float colourDriveScale = -165.577f;
        float colourDriveReference = 2156.0f;
        float colourDriveExponent = 3.66182f;
        float colourKnee = 7.60119f;
        float colourKneeExponent = 6.0f;
        float colourOddRatio = 0.437854f;
        float tubeDcCornerHz = 1.283f;
        float colourLowPassHz = 60000.0f;
        float shelfCornerHz = 16000.0f;
        float shelfGainDb = 1.2f;
        float outputSquare = -0.0126328f;
        float outputScale = 1.664f;
        float outputKneeExponent = 5.93f;
        float outputBias = -0.0202697f;
        float outputDcCornerHz = 1.283f;
        float gainAtZeroDb = -11.0f;
        float gainAtFullDb = 40.0f;
    };

    /** Targets and coefficients, recomputed once per block from the parameters. */
    struct Coefficients
    {
        float driveTarget = 0.0f;
        float outputGainTarget = 1.0f;
        float exponentTarget = 1.0f;
        float emphasisTarget = 0.0f;
        float emphasisTrackingTarget = 0.0f; // tracking exponent 0.9 * log10 (1 + emphasis target)
        float feedForwardTarget = 0.0f;
        float colourTarget = 1.0f;
        float colourDrive = 0.0f;
        float samplePeriod = 0.0f;
        float detectorAttack = 0.0f;
        float detectorRelease = 0.0f;
        float emphasisLowPass = 0.0f;
        float lowBoostLowPass = 0.0f;
        float lowClipLowPass = 0.0f;
        float colourLowPass = 1.0f;
        float tubeDcPole = 0.0f;
        float outputDcPole = 0.0f;
        float shelf = 0.0f;
        float lowBoostFactor = 0.0f;
        float shelfFactor = 0.0f;
        float couplingStep = 0.0f;
        float couplingLeak = 0.0f;
        float slowSmoothing = 0.0f; // 6 ms: drive, emphasis, exponent, feed-forward
        float fastSmoothing = 0.0f; // 4 ms: output gain, colour
    };

    OpticalModel() noexcept;

    /** Sample rate of the model (the doubled host rate); 0 or less means 48000. Clears the state.
        The vector path is the given one if this CPU runs it, else the baseline. */
    void prepare (double sampleRate, int numChannels,
                  qm::dsp::VectorPath path = qm::dsp::bestVectorPath()) noexcept;

    /** Clears the circuit's memory; the next setParameters jumps to its targets. */
    void reset() noexcept;

    void setParameters (const Parameters& newParameters) noexcept;

    /** Runs numSamples samples of min(numChannels, prepared channels) channels in place and returns
        the gain reduction in dB of the last sample. */
    float processChunk (float* const* channels, int numChannels, int numSamples) noexcept;

    const Parameters& getParameters() const noexcept { return parameters; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    const Calibration& getCalibration() const noexcept { return calibration; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    qm::dsp::VectorPath getVectorPath() const noexcept { return vectorPath; }

    /** Gain reduction in dB of the last processed sample. */
    float lastGainReductionDb = 0.0f;

private:
    using Smoother = qm::dsp::Glide;

    enum SmootherIndex
    {
        driveSmoother,
        gainSmoother,
        emphasisSmoother,
        exponentSmoother,
        feedForwardSmoother,
        colourSmoother,
        numSmoothers
    };

    using Glides = qm::optical::PieceGlides;
    static constexpr int maxPiece = qm::optical::maxPiece;

    void updateCoefficients() noexcept;
    void clearState() noexcept;
    void jumpSmoothersToTargets() noexcept;
    float target (int index) const noexcept;
    bool glide (Glides& glides, int numSamples) noexcept;
    qm::optical::SidechainConstants sidechainConstants() const noexcept;
    void applyOutputStage (float* const* channels, int channelCount, int numSamples, const Glides& glides,
                           bool colourInPiece) noexcept;
    void processPieces (float* const* channels, int channelCount, int numSamples) noexcept;
    void processBaseline (float* const* channels, int channelCount, int numSamples) noexcept;
    void processAvx2Fma (float* const* channels, int channelCount, int numSamples) noexcept;
    template <int fixedChannels> void processPiece (float* const* channels, int givenChannels, int numSamples) noexcept;

    const Calibration calibration;
    Parameters parameters;
    Coefficients coefficients;
    double sampleRate = 48000.0;
    int numChannels = 2;
    qm::dsp::VectorPath vectorPath = qm::dsp::VectorPath::baseline;
    bool snap = true;

    Smoother smoothers[numSmoothers];
    qm::optical::Sidechain sidechain;
    qm::optical::ColourStage<float> colourStages[maxChannels];
    qm::optical::OutputDcBlocker outputDcBlockers[maxChannels];

    // Derived once at construction from the calibration.
    float couplingNewtonThreshold = 0.0f;
    float outputShaperAtRest = 0.0f;
};
