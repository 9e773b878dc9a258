// halvern/ui/entitydetail/entity_summary_sections_model.h
//
// The detail pane's hero, summary and why blocks as the QML reads them, over the pane's
// entity, its application state and its settings: each block as lists of plain values
// (detail_summary.h), recomputed when the pane's inputs (which it is given with every
// snapshot, so the battery share sees the whole snapshot) or an energy setting change, each
// block signalling only when what it shows differs. Its two actions: a
// session stop that reaches only the entity's own session, and a recommendation's preview
// request handed to the pane (a card never runs an action). Main thread only.
//
//   EntitySummarySectionsModel& sections = pane.summary();   // the pane's own, over it
//   // (or EntitySummarySectionsModel sections; sections.setPane(&pane);)
//   sections.stopSession(false);                 // the first "ai-session:" badge's id
//   sections.raiseRecommendation(0);             // a fresh preview request on the pane
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

#include "halvern/ui/common/captured_row.h"
#include "halvern/ui/entitydetail/detail_summary.h"

namespace halvern_ui {

class EntityDetailViewModel;
class SettingsStore;

class EntitySummarySectionsModel : public QObject {
  Q_OBJECT
  // The EntityDetailViewModel whose entity the blocks show.
  Q_PROPERTY(QObject* pane READ paneObject WRITE setPaneObject NOTIFY paneChanged)
  Q_PROPERTY(double metricColumnMinimumWidth READ metricColumnMinimumWidth CONSTANT)
  Q_PROPERTY(double metricColumnSpacing READ metricColumnSpacing CONSTANT)
  // ColourTokens the blocks draw with: the secondary colour (card fills and tracks),
  // orange (Stop Session, the caveats' symbol) and red (Force Stop).
  Q_PROPERTY(int secondaryColour READ secondaryColour CONSTANT)
  Q_PROPERTY(int orangeColour READ orangeColour CONSTANT)
  Q_PROPERTY(int redColour READ redColour CONSTANT)
  // DetailMetricCard values.
  Q_PROPERTY(QVariantList heroCards READ heroCardsData NOTIFY heroChanged)
  // ComponentCardLook values, one per component in the entity's order.
  Q_PROPERTY(QVariantList componentCards READ componentCardsData NOTIFY componentsChanged)
  // DetailLine values.
  Q_PROPERTY(QVariantList memoryRows READ memoryRowsData NOTIFY memoryChanged)
  Q_PROPERTY(QString memoryCaption READ memoryCaption NOTIFY memoryChanged)
  Q_PROPERTY(QVariantList energyRows READ energyRowsData NOTIFY energyChanged)
  Q_PROPERTY(QString energyCaption READ energyCaption NOTIFY energyChanged)
  Q_PROPERTY(QVariantList costRows READ costRowsData NOTIFY costChanged)
  Q_PROPERTY(bool showsSession READ showsSession NOTIFY sessionChanged)
  // SessionComponentLook values.
  Q_PROPERTY(QVariantList sessions READ sessionsData NOTIFY sessionChanged)
  Q_PROPERTY(QStringList reasons READ reasons NOTIFY whyChanged)
  Q_PROPERTY(QString reasonsEmptyText READ reasonsEmptyText NOTIFY whyChanged)
  // ContributorRowLook values.
  Q_PROPERTY(QVariantList contributors READ contributorsData NOTIFY whyChanged)
  // RecommendationCardLook values.
  Q_PROPERTY(QVariantList recommendations READ recommendationsData NOTIFY recommendationsChanged)
  Q_PROPERTY(QString recommendationsEmptyText READ recommendationsEmptyText CONSTANT)
  Q_PROPERTY(QStringList caveats READ caveats NOTIFY caveatsChanged)
  Q_PROPERTY(QString caveatsEmptyText READ caveatsEmptyText NOTIFY caveatsChanged)

 public:
  explicit EntitySummarySectionsModel(QObject* parent = nullptr);

  [[nodiscard]] EntityDetailViewModel* pane() const;
  [[nodiscard]] QObject* paneObject() const;
  void setPane(EntityDetailViewModel* pane);
  // Anything but an EntityDetailViewModel counts as none.
  void setPaneObject(QObject* pane);

  [[nodiscard]] static double metricColumnMinimumWidth() { return detailMetricColumns().minimumWidth; }
  [[nodiscard]] static double metricColumnSpacing() { return detailMetricColumns().spacing; }
  [[nodiscard]] static int secondaryColour() { return static_cast<int>(ColourToken::secondary); }
  [[nodiscard]] static int orangeColour() { return static_cast<int>(ColourToken::orange); }
  [[nodiscard]] static int redColour() { return static_cast<int>(ColourToken::red); }

  [[nodiscard]] const std::vector<DetailMetricCard>& heroCards() const { return hero_; }
  [[nodiscard]] const std::vector<ComponentCardLook>& componentCards() const { return components_; }
  [[nodiscard]] const DetailRowsBlock& memory() const { return memory_; }
  [[nodiscard]] const DetailRowsBlock& energy() const { return energy_; }
  [[nodiscard]] const std::vector<DetailLine>& costRows() const { return cost_; }
  [[nodiscard]] bool showsSession() const { return showsSession_; }
  [[nodiscard]] const std::vector<SessionComponentLook>& sessions() const { return sessions_; }
  [[nodiscard]] const DetailTextList& reasonList() const { return reasons_; }
  [[nodiscard]] const std::vector<ContributorRowLook>& contributorRows() const { return contributors_; }
  [[nodiscard]] const std::vector<RecommendationCardLook>& recommendationCards() const { return recommendations_; }
  [[nodiscard]] const DetailTextList& caveatList() const { return caveats_; }

  [[nodiscard]] QVariantList heroCardsData() const;
  [[nodiscard]] QVariantList componentCardsData() const;
  [[nodiscard]] QVariantList memoryRowsData() const;
  [[nodiscard]] QString memoryCaption() const { return QString::fromStdString(memory_.caption); }
  [[nodiscard]] QVariantList energyRowsData() const;
  [[nodiscard]] QString energyCaption() const { return QString::fromStdString(energy_.caption); }
  [[nodiscard]] QVariantList costRowsData() const;
  [[nodiscard]] QVariantList sessionsData() const;
  [[nodiscard]] QStringList reasons() const;
  [[nodiscard]] QString reasonsEmptyText() const { return QString::fromStdString(reasons_.emptyText); }
  [[nodiscard]] QVariantList contributorsData() const;
  [[nodiscard]] QVariantList recommendationsData() const;
  [[nodiscard]] static QString recommendationsEmptyText();
  [[nodiscard]] QStringList caveats() const;
  [[nodiscard]] QString caveatsEmptyText() const { return QString::fromStdString(caveats_.emptyText); }

  // The bar of a contributor row in a row width.
  Q_INVOKABLE static double contributorBarWidth(double width, double ratio);

  // Both stop buttons: the session of the entity's first "ai-session:" badge, through the
  // state (which refreshes, then keeps a failure as its last error); nothing without one.
  // A press on either button captures that session, which the click then stops even if
  // the entity's badges changed meanwhile.
  Q_INVOKABLE void stopSession(bool force);
  Q_INVOKABLE void pressStopSession();
  // A press on the index-th card's action button: the card and its target process as
  // shown now, which the click then raises even if the cards changed meanwhile.
  Q_INVOKABLE void pressRecommendation(int index);
  // The pressed (or else the index-th) card's preview request, raised on the pane with
  // the captured process; nothing for a card without an action.
  Q_INVOKABLE void raiseRecommendation(int index);

 Q_SIGNALS:
  void paneChanged();
  void heroChanged();
  void componentsChanged();
  void memoryChanged();
  void energyChanged();
  void costChanged();
  void sessionChanged();
  void whyChanged();
  void recommendationsChanged();
  void caveatsChanged();

 private:
  void recompute();
  void watchSettings();

  QPointer<EntityDetailViewModel> pane_;
  QPointer<SettingsStore> watchedSettings_;
  std::vector<QMetaObject::Connection> connections_;
  std::vector<QMetaObject::Connection> settingsConnections_;

  std::vector<DetailMetricCard> hero_;
  std::vector<ComponentCardLook> components_;
  DetailRowsBlock memory_;
  DetailRowsBlock energy_;
  std::vector<DetailLine> cost_;
  bool showsSession_ = false;
  std::vector<SessionComponentLook> sessions_;
  DetailTextList reasons_;
  std::vector<ContributorRowLook> contributors_;
  std::vector<RecommendationCardLook> recommendations_;
  struct PressedRecommendation {
    int index = -1;
    RecommendationCardLook card;
    std::optional<CapturedProcess> target;
  };
  std::optional<PressedRecommendation> pressedRecommendation_;
  std::optional<std::string> pressedSession_;
  DetailTextList caveats_;
};

}  // namespace halvern_ui
