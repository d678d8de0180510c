#include "pipeline/Converter.h"

#include <utility>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "formats/PixelLimits.h"
#include "pipeline/AnimationRender.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/StepList.h"
#include "pipeline/TargetSize.h"
#include "pixels/ImageFilters.h"
#include "support/AssertHandler.h"
#include "support/LogCapture.h"
#include "support/OutputCapture.h"
#include "support/Repeats.h"

namespace mivora {

namespace {

// The steps after load. The plan's output chooses where they end: a File
// plan's encoded bytes in `encoded`, a Pixels plan's picture in `pixels`
// (after the resize; nothing is encoded), an Encoded plan's bytes in
// `encoded` and their picture in `pixels`.
bool RenderLoaded(wxImage image, const ConversionPlan& plan, const ImageFilters& filters,
                  FileResult& result, wxMemoryOutputStream& encoded, wxImage& pixels,
                  const SourceMetadata& metadata) {
    bool firstFrameOnly = false;
    if (plan.animated && (plan.output == ConversionPlan::Output::File ||
                          plan.output == ConversionPlan::Output::Encoded)) {
        wxBitmapType format = wxBITMAP_TYPE_INVALID;
        switch (RenderAnimation(plan, filters, metadata, result, encoded, format)) {
            case AnimationOutcome::Failed:
                return false;
            case AnimationOutcome::Written:
                if (plan.output == ConversionPlan::Output::Encoded)
                    ResultPictureStep(encoded, format, plan, result, pixels);
                return true;
            case AnimationOutcome::FirstFrame:
                firstFrameOnly = true;
                break;
            case AnimationOutcome::Still:
                break;
        }
    }
    StepState state(std::move(image), plan, metadata, filters, result, encoded);
    if (!RunStepsAfterLoad(state)) return false;
    if (firstFrameOnly) result.messages.Add(FirstFrameOnlyWarning());
    if (plan.output == ConversionPlan::Output::Pixels) pixels = std::move(state.image);
    if (plan.output == ConversionPlan::Output::Encoded) {
        state.image = wxImage();  // freed before the bytes are decoded again
        ResultPictureStep(encoded, state.encoder->GetType(), plan, result, pixels);
    }
    return true;
}

// A Probe plan: the size the conversion would give, from the header alone,
// with the checks the conversion makes before it decodes.
bool ProbeLoaded(const ConversionPlan& plan, wxImage& source, SourceMetadata& metadata,
                 FileResult& result) {
    wxArrayString unwritten;  // the blocks are read for the name alone
    if (!ProbeStep(plan.sourcePath, source, result, metadata, plan.keepMetadata || plan.readDate,
                   plan.allowDamaged, plan.keepMetadata ? nullptr : &unwritten))
        return false;
    if (plan.readDate) result.dateTaken = wxString::FromUTF8(metadata.dateTaken);
    const wxString problem = PixelLimitProblem(result.srcWidth, result.srcHeight);
    if (!problem.empty())
        return Fail(result, wxString::Format(_("the image is %d x %d, which %s"), result.srcWidth,
                                             result.srcHeight, problem));
    if (plan.autoOrient && metadata.orientation >= 5 && metadata.orientation <= 8)
        std::swap(result.srcWidth, result.srcHeight);
    if (!TargetStep(PlanTarget(plan, result.srcWidth, result.srcHeight), result) ||
        EncoderStep(plan.outName, result) == nullptr)
        return false;
    result.status = FileResult::Status::Written;
    return true;
}

// The toolkit failed an assertion during the conversion (counted since
// `before`): the file fails, whatever the steps returned.
bool ToolkitCheckFailed(unsigned long before, FileResult& result) {
    if (AssertionFailureCount() == before) return false;
    result.messages.Insert(_("the image toolkit failed an internal check while converting "
                             "this file"),
                           0);
    result.status = FileResult::Status::Failed;
    return true;
}

void AddAll(wxArrayString& to, const wxArrayString& lines) {
    for (const wxString& line : lines) to.Add(line);
}

}  // namespace

bool Render(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
            wxMemoryOutputStream& encoded, wxImage& pixels) {
    // However the conversion ends, its reason and warnings say each message
    // once, for every front end.
    struct SayOnce {
        FileResult& result;
        ~SayOnce() { DropRepeatedMessages(result.messages); }
    } sayOnce{result};
    result.srcWidth = result.srcHeight = 0;
    result.dstWidth = result.dstHeight = 0;
    const unsigned long assertionsBefore = AssertionFailureCount();
    // Everything the toolkit logs on the way, assertion failures included,
    // and whatever a library prints on standard error, belongs to this file.
    wxArrayString log, printed;
    bool ok;
    {
        LogCapture capture(log);
        OutputCapture output;
        wxImage source;
        SourceMetadata metadata;
        if (plan.output == ConversionPlan::Output::Probe) {
            ok = ProbeLoaded(plan, source, metadata, result);
            output.Finish(printed);
            AddAll(result.messages, log);
            AddAll(result.messages, printed);
            return ok;
        }
        // Blocks read for a name or a date alone are not written: what
        // they warn of is left out.
        wxArrayString unwritten;
        if (!LoadStep(plan.sourcePath, source, result, log, &metadata,
                      plan.keepMetadata || plan.readDate || plan.keepDates == KeepDates::Taken,
                      &plan, plan.allowDamaged, 1, plan.keepMetadata ? nullptr : &unwritten)) {
            output.Finish(printed);
            AddAll(result.messages, printed);
            return false;
        }
        if (plan.readDate) result.dateTaken = wxString::FromUTF8(metadata.dateTaken);
        if (plan.output == ConversionPlan::Output::File && plan.keepDates != KeepDates::None)
            KeptTimeStep(plan, metadata, result);
        ok = RenderLoaded(std::move(source), plan, filters, result, encoded, pixels, metadata);
        output.Finish(printed);
    }
    AddAll(result.messages, log);
    AddAll(result.messages, printed);
    if (ok && ToolkitCheckFailed(assertionsBefore, result)) {
        pixels = wxImage();
        return false;
    }
    return ok;
}

bool RenderEach(const std::vector<ConversionPlan>& plans, const ImageFilters& filters,
                const std::function<bool(std::size_t, bool, FileResult&,
                                         std::unique_ptr<wxMemoryOutputStream>&)>& done) {
    if (plans.empty()) return true;
    FileResult loaded;
    wxArrayString loadLog, printed, blockWarnings;
    wxImage source;
    SourceMetadata metadata;
    const ConversionPlan& first = plans.front();
    // The metadata blocks are read once for every plan that needs them: to
    // keep them, to name a file by its date taken or to give it that date.
    bool withBlocks = false;
    for (const ConversionPlan& plan : plans)
        withBlocks = withBlocks || plan.keepMetadata || plan.readDate ||
                     plan.keepDates == KeepDates::Taken;
    bool ok;
    {
        LogCapture capture(loadLog);
        OutputCapture output;
        ok = LoadStep(first.sourcePath, source, loaded, loadLog, &metadata, withBlocks,
                      plans.data(), first.allowDamaged, plans.size(), &blockWarnings);
        output.Finish(printed);
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const ConversionPlan& plan = plans[i];
        FileResult result = loaded;
        result.sourcePath = plan.sourcePath;
        result.outName = plan.outName;
        auto encoded = std::make_unique<wxMemoryOutputStream>();
        bool rendered = false;
        if (ok) {
            // A dry run's plans stop before the encoder, as one plan alone does.
            const bool check = plan.output == ConversionPlan::Output::Check;
            ConversionPlan file = plan;
            file.output = check ? ConversionPlan::Output::Check : ConversionPlan::Output::File;
            if (plan.readDate) result.dateTaken = wxString::FromUTF8(metadata.dateTaken);
            if (!check && plan.keepDates != KeepDates::None) KeptTimeStep(plan, metadata, result);
            // What the blocks warn of belongs to the outputs that keep them.
            if (plan.keepMetadata) AddAll(result.messages, blockWarnings);
            // A plan that does not keep the metadata is given none of it.
            SourceMetadata own = metadata;
            if (!plan.keepMetadata) own.exif = own.xmp = own.iptc = std::string();
            const unsigned long assertionsBefore = AssertionFailureCount();
            wxArrayString log, more;
            {
                LogCapture capture(log);
                OutputCapture output;
                wxImage unused;
                // The last one takes the picture itself; the others a copy,
                // since the steps change pixels in place.
                rendered = RenderLoaded(i + 1 < plans.size() ? source.Copy() : std::move(source),
                                        file, filters, result, *encoded, unused, own);
                output.Finish(more);
            }
            AddAll(result.messages, loadLog);
            AddAll(result.messages, printed);
            AddAll(result.messages, log);
            AddAll(result.messages, more);
            if (rendered && ToolkitCheckFailed(assertionsBefore, result)) rendered = false;
        } else {
            AddAll(result.messages, printed);
        }
        DropRepeatedMessages(result.messages);
        if (!done(i, rendered, result, encoded)) return false;
    }
    return true;
}

bool RenderImageToMemory(wxImage source, const ConversionPlan& plan, const ImageFilters& filters,
                         FileResult& result, wxMemoryOutputStream& encoded,
                         const SourceMetadata& metadata) {
    ConversionPlan file = plan;
    file.output = ConversionPlan::Output::File;
    wxImage unused;
    return RenderLoaded(std::move(source), file, filters, result, encoded, unused, metadata);
}

bool RenderToMemory(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                    wxMemoryOutputStream& encoded) {
    ConversionPlan file = plan;
    file.output = ConversionPlan::Output::File;
    wxImage unused;
    return Render(file, filters, result, encoded, unused);
}

bool RenderProbe(const ConversionPlan& plan, FileResult& result) {
    ConversionPlan probe = plan;
    probe.output = ConversionPlan::Output::Probe;
    const ImageFilters filters;
    wxMemoryOutputStream unused;
    wxImage none;
    return Render(probe, filters, result, unused, none);
}

bool RenderCheck(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result) {
    ConversionPlan check = plan;
    check.output = ConversionPlan::Output::Check;
    wxMemoryOutputStream unused;
    wxImage none;
    if (!Render(check, filters, result, unused, none)) return false;
    result.status = FileResult::Status::Written;
    return true;
}

bool RenderPixels(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                  wxImage& pixels) {
    ConversionPlan preview = plan;
    preview.output = ConversionPlan::Output::Pixels;
    wxMemoryOutputStream unused;
    return Render(preview, filters, result, unused, pixels);
}

}  // namespace mivora
