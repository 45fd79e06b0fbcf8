#pragma once
// Tick placement and labels of the chart's two axes.

#include <qcustomplot.h>

#include <limits>

#include "rtl.h"

namespace chart {

// "hh:mm:ss ampm": the time of day of @p value on a 12-hour clock, two digits each, a blank and
// the user's AM or PM text; rounded to the nearest second.
rtl::AnsiString clockLabel(rtl::TDateTime value);

// Date-time axis: steps of whole seconds, minutes, hours or days, labelled with clockLabel.
class TimeTicker : public QCPAxisTicker {
  protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
};

// Value axis: the default decimal steps, never finer than 0.001, and no tick above the end of
// the axis, which may lie below the top of the range.
class ValueTicker : public QCPAxisTicker {
  public:
    void setAxisEnd(double end) { axisEnd_ = end; }

  protected:
    double getTickStep(const QCPRange& range) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

  private:
    double axisEnd_ = std::numeric_limits<double>::infinity();
};

}  // namespace chart
