#include "pipeline/AnimationRender.h"

#include <cstring>
#include <memory>
#include <string>

#include <wx/intl.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include "formats/Animation.h"
#include "formats/CodecSupport.h"
#include "formats/WebpFormat.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/SizeLimit.h"
#include "pipeline/StepList.h"
#include "pipeline/TargetSize.h"
#include "pixels/Geometry.h"

namespace mivora {

namespace {

// The writer's settings from the plan's encoder settings of its format.
AnimationWriteOptions WriteOptionsFor(const ConversionPlan& plan) {
    AnimationWriteOptions options;
    const EncoderValues& values = plan.encode.encoders;
    options.dither = values.Get("ditherPercent") / 100.0;
    options.quality = static_cast<int>(values.Get("webpQuality"));
    options.lossless = values.Get("webpLossless") != 0;
    return options;
}

// The steps a frame takes: all but those that encode and attach the file,
// which the animation writer does for the whole.
bool FrameStep(const ConversionStep& step) {
    return std::strcmp(step.name, "embed") != 0 && std::strcmp(step.name, "encode") != 0 &&
           std::strcmp(step.name, "metadata") != 0;
}

bool Failed(FileResult& result, const wxString& reason) {
    Fail(result, reason);
    return false;
}

// The crop and trim of `framing` made one crop for every frame: the trim
// from the union of what each frame keeps of it. Reads the frames once and
// rewinds them.
bool OneCrop(AnimationReader& reader, const ConversionPlan& plan, const SourceMetadata& metadata,
             Framing& framing, FileResult& result) {
    Framing cropOnly = framing;
    cropOnly.trim = -1;
    wxRect all;
    Region crop;
    bool any = false;
    AnimationFrame frame;
    while (reader.Next(frame)) {
        wxImage image = plan.autoOrient ? Upright(frame.image, metadata.orientation) : frame.image;
        int width = image.GetWidth(), height = image.GetHeight();
        if (!any) {
            crop = framing.crop.Given() ? ClippedCrop(framing, width, height)
                                        : Region{0, 0, width, height};
        }
        if (!CropStep(image, cropOnly, width, height, result)) return false;
        const wxRect kept = TrimRegion(image, framing.trim);
        all = any ? all.Union(kept) : kept;
        any = true;
    }
    if (!reader.Problem().empty()) return Failed(result, reader.Problem());
    if (!any || !reader.Rewind()) return Failed(result, reader.Problem());
    framing.crop = Region{crop.x + all.x, crop.y + all.y, all.width, all.height};
    framing.trim = -1;
    return true;
}

}  // namespace

wxString FirstFrameOnlyWarning() { return _("only the first frame of the animation was written"); }

AnimationOutcome RenderAnimation(const ConversionPlan& plan, const ImageFilters& filters,
                                 const SourceMetadata& metadata, FileResult& result,
                                 wxMemoryOutputStream& encoded, wxBitmapType& format) {
    if (plan.sourcePath.empty()) return AnimationOutcome::Still;
    std::string bytes;
    {
        wxFileInputStream in(plan.sourcePath);
        if (!in.IsOk() || !MayAnimate(codec::Peek(in, 12))) return AnimationOutcome::Still;
        wxString problem;
        if (!codec::ReadWhole(in, bytes, problem)) return AnimationOutcome::Still;
    }
    AnimationLimits limits;
    limits.maxTotalPixels = static_cast<long long>(plan.animationMegapixels) * 1000000;
    wxString problem;
    std::unique_ptr<AnimationReader> reader =
        OpenAnimation(bytes, limits, plan.allowDamaged, problem);
    if (!reader) {
        if (problem.empty()) return AnimationOutcome::Still;
        Fail(result, problem);
        return AnimationOutcome::Failed;
    }
    FileResult chosen;
    const wxImageHandler* encoder = EncoderStep(plan.outName, chosen);
    if (!encoder) return AnimationOutcome::Still;  // the still's conversion fails it
    format = encoder->GetType();
    if (format != wxBITMAP_TYPE_GIF && format != kBitmapTypeWebp)
        return AnimationOutcome::FirstFrame;

    // One geometry for every frame: a crop and trim made one crop, and a
    // part placed by its gravity alone (the most detailed part of each
    // frame would move from frame to frame), so that the frames stay in
    // register.
    ConversionPlan framePlan = plan;
    Framing& framing = framePlan.resize.framing;
    if (framing.gravity == Gravity::Attention) framing.gravity = Gravity::Centre;
    if (framing.trim >= 0 && !OneCrop(*reader, plan, metadata, framing, result))
        return AnimationOutcome::Failed;

    AnimationWriteOptions options = WriteOptionsFor(plan);
    options.plays = reader->Info().plays;
    std::unique_ptr<AnimationWriter> writer;
    long long frames = 0;
    AnimationFrame frame;
    wxString error;
    while (reader->Next(frame)) {
        // The first frame's steps say their warnings for the file; the
        // others' would repeat them.
        FileResult own;
        FileResult& said = frames == 0 ? result : own;
        StepState state(std::move(frame.image), framePlan, metadata, filters, said, encoded);
        for (const ConversionStep& step : StepsAfterLoad()) {
            if (!FrameStep(step) || !Takes(framePlan, step) || step.run(state)) continue;
            if (&said != &result) {
                result.status = FileResult::Status::Failed;
                for (const wxString& message : own.messages) result.messages.Add(message);
            }
            return AnimationOutcome::Failed;
        }
        if (!writer) {
            options.width = state.image.GetWidth();
            options.height = state.image.GetHeight();
            writer = format == wxBITMAP_TYPE_GIF ? MakeGifAnimationWriter(options)
                                                 : MakeWebpAnimationWriter(options);
        }
        if (!writer->Add(state.image, frame.delayMs, error)) {
            Fail(result, error);
            return AnimationOutcome::Failed;
        }
        ++frames;
    }
    if (!reader->Problem().empty() || !writer) {
        Fail(result, reader->Problem().empty() ? wxString(_("it holds no frame")) : reader->Problem());
        return AnimationOutcome::Failed;
    }
    if (!reader->Damage().empty())
        result.messages.Insert(
            wxString::Format(_("only the first %lld frames of the animation could be decoded "
                               "and were written: %s"),
                             frames, reader->Damage()),
            0);
    if (plan.encode.maxBytes > 0)
        result.messages.Add(_("the size limit does not apply to animations; written without it"));
    if (!writer->Finish(encoded, error)) {
        Fail(result, error);
        return AnimationOutcome::Failed;
    }
    result.frames = frames;
    result.quality = EncoderQuality(plan.encode, format);
    return AnimationOutcome::Written;
}

}  // namespace mivora
