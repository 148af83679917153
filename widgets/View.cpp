#include "widgets/View.h"

#include "infra/ZnqLog.h"

View::View (const juce::Identifier& viewId) : m_viewId (viewId) {}

View::~View() = default;

void View::setOverlayPainter (ViewOverlayPainter* painter)
{
    m_overlayPainter = painter;
    repaint();
}

void View::getChildRectList (juce::Array<juce::Rectangle<int>>& rects) const
{
    rects.clearQuick();

    for (auto* child : getChildren())
        if (child->isVisible())
            rects.add (child->getBounds());
}

void View::setBeingTransitioning (bool) {}

void View::onTransitioned (bool shown)
{
    if (m_transitionListener == nullptr)
        return;

    if (!ZNQ_EXISTS (m_transitionListener))
    {
        infra::ZnqLog::assertion ("virtual void View::onTransitioned(bool)",
                                  "!transitionListener || ZNQ_EXISTS (transitionListener)");
        m_transitionListener = nullptr;
        return;
    }

    m_transitionListener->onViewTransitioned (*this, shown);
}

void View::doCycleProcess (int) {}

void View::mouseDown (const juce::MouseEvent&) {}

void View::paintOverChildren (juce::Graphics& g)
{
    if (m_overlayPainter != nullptr)
        m_overlayPainter->paintOverView (g, *this);
}
