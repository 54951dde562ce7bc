#pragma once

#include "plugin/dsp/ModelSupport.h"
#include "plugin/dsp/VectorPath.h"
#include "products/qm11/model/FetStages.h"
// QM-11's circuit model: a feedback FET limiting amplifier. Input transformer, a gain cell whose
// gain falls as its control voltage rises, a detector with program-dependent recovery, an output
// stage with saturation and an output transformer. Four ratios plus "All" (every ratio button
// pressed at once), and a colour switch for the stages' non-linear colour.
//
// One detector and one gain reduction serve every channel. The model runs at the oversampled rate
// on chunks of at most 32 samples of at most 8 channels, in place. Audio thread only; the state is
// fixed-size and nothing allocates.

class FetModel
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int numRatios = 5;
    static constexpr int allRatioIndex = 4;
    /** Longest run processed in one pass; longer calls are taken in pieces of this size. */
    static constexpr int maxChunk = 32;

    /** What the processor hands over once per block. */
    struct Parameters
    {
        float inputDb = 0.0f;     // input gain
        float outputDb = 0.0f;    // output gain
        float attackUs = 200.0f;  // attack time, microseconds
        float releaseMs = 300.0f; // release time, milliseconds
        int ratioIndex = 0;       // 0 = 4:1, 1 = 8:1, 2 = 12:1, 3 = 20:1, 4 = "All"
        bool colour = true;       // non-linear colour of the stages
    };

    /** Derived once per block from the parameters and the rate. */
    struct Coefficients
    {
        float smoothing = 1.0f;
        float attack = 1.0f, release = 1.0f, exchange = 1.0f, leak = 1.0f;
        float memoryRise = 1.0f, memoryFall = 1.0f;
        float allEnvelopeRise = 1.0f, allEnvelopeFall = 1.0f, allEnvelopeFall2 = 1.0f;
        float allEnvelopeSmoothing = 1.0f, allBoostSmoothing = 1.0f;
        float attackStepLimit = 0.0f; // per sample, 0 = none
        int subSteps = 1;
        float subAttack = 1.0f, subRelease = 1.0f, subExchange = 1.0f, subLeak = 1.0f;
        float subStepLimit = 0.0f;
        float controlLowPass = 1.0f;
        double highPassB0 = 1.0, highPassB1 = 0.0, highPassB2 = 0.0, highPassA1 = 0.0, highPassA2 = 0.0;
        float inputTransformerPole = 1.0f, outputTransformerPole = 1.0f;
        float transformerLowPass = 1.0f;
        float transformerScale = 1.0f;
        float cellHighPassPole = 1.0f, cellLowPass = 1.0f;
        float dcBlockerPole = 1.0f;
    };

    FetModel() noexcept;

    /** Sets the rate the model runs at (already oversampled) and the channel count (clamped to
        1..8), and clears every state. The next setParameters starts without a glide. The vector
        path is the given one if this CPU runs it, else the baseline. */
    void prepare (double newSampleRate, int newNumChannels,
                  qm::dsp::VectorPath path = qm::dsp::bestVectorPath()) noexcept;

    /** Clears every state as prepare does, keeping the rate and channel count. */
    void reset() noexcept;

    /** Takes the block's parameter values and recomputes the coefficients. */
    void setParameters (const Parameters& newParameters) noexcept;

    /** Processes min(prepared, given) channels in place; further channels are left alone.
        Returns the gain reduction in dB after the last sample. */
    float processChunk (float* const* channelData, int numChannelsGiven, int numSamples) noexcept;

    /** Gain reduction in dB (positive) after the last processed sample. */
    float lastGainReductionDb = 0.0f;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    qm::dsp::VectorPath getVectorPath() const noexcept { return vectorPath; }
    const Parameters& getParameters() const noexcept { return parameters; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    /** The gain cell's reduction variable r (gain 1 / (1 + r) for small signals). */
    float getReduction() const noexcept { return reduction; }

    /** Calibration of the modelled circuit: one fitted set of constants for the fixed equations. */
    struct Calibration
    {
        float hpfFrequency = 6.735f;
        float hpfQ = 0.892f;
        float inputCubic = 0.000553805f;
        float inputSquare = 0.000309644f;
        float reductionScale = 1.77288f;
        float kneeOffset = 0.0f;
        float kneeWidth = 0.0100855f;
        float reductionExponent = 2.66985f;
        float cellFeedback = 0.386354f;
        float ratioSlope[numRatios] = {13.3665f, 22.0619f, 33.7883f, 41.4802f, 61.5752f};
        float ratioThreshold[numRatios] = {0.0636452f, 0.10189f, 0.12795f, 0.15994f, 0.10511f};
        float controlLimit = 28.3956f;
        float cellBleed = 0.00143245f;
        float cellHighPass = 2.16895f;
        float cellLowPass = 36901.2f;
        float attackScale = 11.6316f;
        float attackSlew = 0.0f;
        float releaseScale = 1.07854f;
        float recoveryRatio = 0.742338f;
        float recoveryTime = 1.63462f;
        float recoveryLeakTime = 4.48469f;
        float memoryWeight = 0.940318f;
        float memoryRise = 1.48587f;
        float memoryFall = 1.6002f;
        float allRectifierWeight = 0.347657f;
        float allReleaseFactor = 0.151122f;
        float allAttackFactor = 0.0936563f;
        float allMemoryWeight = 0.508275f;
        float allMemoryFallFactor = 4.10504f;
        float allMemoryRiseFactor = 3.53892f;
        float allAttackSlew = 717.635f;
        float allControlLowPass = 34644.7f;
        float allBlend = 1.0f;
        float allSubSteps = 4.0f;
        float allEnvelopeDrive = 21.4604f;
        float allQuietBoostDb = 2.28554f;
        float allEnvelopeRise = 1.8598f;
        float allEnvelopeFall = 2.51484f;
        float allReductionBoost = 0.851924f;
        float allReductionBoostLimit = 2.5f;
        float allEnvelopeFall2 = 5.14547f;
        float allEnvelopeSmoothing = 0.0683193f;
        float allCellFeedback = 0.363562f;
        float allCellExponent = 0.429396f;
        float allDriveFactor = 3.16061f;
        float outputDrive = 0.0501819f;
        float outputAsymmetry = 0.0119922f;
        float outputCubic = 0.00211393f;
        float outputSquare = 0.0130609f;
        float outputHighPass = 6.533f;
        float fluxScale = 50.0f;
    };

    const Calibration& getCalibration() const noexcept { return calibration; }

private:
    /** A parameter's glide with its target and coefficient. */
    struct Smoother
    {
        float target = 0.0f, coefficient = 1.0f;
        qm::dsp::Glide glide;

        void snap() noexcept { glide.jumpTo (target); }
        bool isSettled() const noexcept { return glide.isAt (target); }
        float next() noexcept { return glide.next (target, coefficient); }
    };

    /** The reduction law and what the gain cell derives from it, as functions of the control
        voltage V: r, 1 / (1 + r), the gain cell's signal terms 4 u / (1 + r)^2 with u per unit
        colour outside and inside "All", and ln (1 + r). Each is a quadratic in the position t (0..1)
        within its cell; cells are 1/64 octave wide from 2^-16 to 2^8, plus one linear-scale cell
        below. Filled once from the double-precision law, it replaces the transcendental calls and
        the divisions of the feedback path with multiply-adds; outside its range the law is computed
        directly. */
    struct LawValues
    {
        float reduction, gain, cellTerm, allCellTerm, logGain;
    };
    struct LawCell
    {
        float reduction[3], gain[3], cellTerm[3], allCellTerm[3], logGain[3];
    };
    static constexpr int lawCellsPerOctave = 64;
    static constexpr int lawLowestOctave = -16;
    static constexpr int lawOctaves = 24;
    static constexpr int lawCells = 1 + lawOctaves * lawCellsPerOctave;

    void updateCoefficients() noexcept;
    void clearState() noexcept;
    void buildLawTable() noexcept;
    double reductionLaw (double voltage) const noexcept;
    LawValues lawFor (float voltage) const noexcept;
    LawValues lawOutsideTable (float voltage) const noexcept;
    LawValues lawForReduction (float r) const noexcept;

    /** The smoothed parameters, one value per sample of a chunk. */
    struct Glides
    {
        alignas (16) float gainIn[maxChunk], gainOut[maxChunk], slope[maxChunk], threshold[maxChunk];
        alignas (16) float all[maxChunk], colour[maxChunk];
    };

    /** What the stages of one chunk hand each other. */
    struct Chunk
    {
        alignas (16) float stageIn[maxChannels][maxChunk]; // after the input stage, then saturated
        alignas (16) float cell[maxChannels][maxChunk];    // the gain cell's output
        alignas (16) float peak[maxChunk], logGain[maxChunk], makeUp[maxChunk];
    };

    /** The detector's per-chunk constants. */
    struct DetectorConstants
    {
        float notKeep, notKeepRising, keepAttack, exchangeOfStore, leakKeep;
        float recoveryGain, inverseSubSteps, inverseControlLimit;
    };

    void processChunks (float* const* channelData, int channelCount, int numSamples) noexcept;
    void processBaseline (float* const* channelData, int channelCount, int numSamples) noexcept;
    void processAvx2Fma (float* const* channelData, int channelCount, int numSamples) noexcept;
    template <int fixedChannels>
    void processBlockOfChunk (float* const* channelData, int channelCount, int offset, int numSamples) noexcept;
    void glide (Glides& g, int numSamples) noexcept;
    template <typename Lane>
    void runInputStage (float* const* io, int groups, int numSamples, const Glides& g, Chunk& chunk) noexcept;
    template <typename Lane> void runCellAndDetector (int groups, int numSamples, const Glides& g, Chunk& chunk) noexcept;
    DetectorConstants detectorConstants() const noexcept;
    float detectorStep (float peak, float rectified, float e, float theta, float l, const DetectorConstants& d) noexcept;
    void runMakeUp (int numSamples, const Glides& g, Chunk& chunk) noexcept;
    void followLevelsWithoutBoost (const float* levelOf, int numSamples) noexcept;
    template <typename Lane>
    void runOutputStage (float* const* io, int groups, int numSamples, const Glides& g, Chunk& chunk) noexcept;
    void flushCarriedState() noexcept;

    const Calibration calibration;
    Parameters parameters;
    double sampleRate = 48000.0;
    int numChannels = 2;
    qm::dsp::VectorPath vectorPath = qm::dsp::VectorPath::baseline;
    qm::fet::InputStage<float> inputStages[maxChannels];
    qm::fet::CellStage<float> cellStages[maxChannels];
    qm::fet::OutputStage<float> outputStages[maxChannels];

    // Detector.
    float envelope = 0.0f, recovery = 0.0f, memory = 0.0f;
    float reduction = 0.0f;
    float allEnv1 = 0.0f, allEnv2 = 0.0f, allEnv3 = 0.0f, allEnv4 = 0.0f;
    float allBoostDb = 0.0f, allGain = 1.0f;
    bool firstBoost = true;

    Smoother inputGain, outputGain, slope, threshold, allAmount, colourAmount;
    bool snapSmoothers = true;

    Coefficients coefficients;
    float previousControl = 0.0f, previousSmoothed = 0.0f;
    /** The law's values for the current reduction, carried from chunk to chunk. */
    LawValues law{0.0f, 1.0f, 0.0f, 0.0f, 0.0f};

    LawCell lawTable[lawCells];
};
